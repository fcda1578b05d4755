// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "config/ConnectionSettings.h"
#include "config/ProgramPaths.h"
#include "config/YesNo.h"

// The [DNS update] section of the settings file, as the file spells it: the
// name server that takes the address as a DNS record (net/DnsUpdate.h makes
// the request from it).
struct DnsUpdateSettings {
    std::string server;        // Server: a name or an address, [IPv6], optional ":port"
    std::string zone;          // Zone
    std::string name;          // Name: the full name, such as home.example.org
    std::string ttl;           // TTL in seconds; empty: 60
    std::string keyName;       // Key name, as the server knows the key
    std::string keyAlgorithm;  // Key algorithm; empty: hmac-sha256
    std::string keySecret;     // Key secret (base64); not the one in use with the keyring
    YesNo keyring;             // Keyring: Vrai keeps the secret in the desktop's keyring

    // Whether the section asks for DNS updates at all: it names a server.
    bool configured() const { return !server.empty(); }
    bool secretInKeyring() const { return keyring.yes(); }

    bool operator==(const DnsUpdateSettings&) const = default;
};

// The section from the bytes of a settings file. With Keyring=Vrai the Key
// secret line is not read (it is not the secret in use).
DnsUpdateSettings ReadDnsUpdateSettings(std::string_view fileBytes);
// The same from the settings file of where; a file that is missing or cannot
// be read gives an empty section.
DnsUpdateSettings ReadDnsUpdateSettings(const ProgramLocation& where);

// Writes the section in place in one replacement of the file (every other
// byte and the file's mode stay as they were), after checking that every
// value reads back the same; nothing is written when one cannot. TTL, Key
// algorithm and Keyring are written only when they hold something or change.
// With the secret in the keyring, the Key secret line goes (storing the
// secret there is the caller's part, before).
SettingsWriteOutcome WriteDnsUpdateSettings(const ProgramLocation& where,
                                            const DnsUpdateSettings& settings);

// The same keys added to into, for one replacement with other blocks: each
// key only where it differs from what the file of where reads (so a block
// never filled in is not added, and a value kept is not rewritten), the Key
// secret line removed with the secret in the keyring. Not ok, with the field,
// when a value would not read back the same; into is then left as it was.
// into refers to settings, which must outlive it.
SettingsWriteOutcome DnsUpdateChanges(const ProgramLocation& where,
                                      const DnsUpdateSettings& settings, ProfileChanges& into);
