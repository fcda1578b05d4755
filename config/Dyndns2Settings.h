// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "config/ConnectionSettings.h"
#include "config/ProgramPaths.h"
#include "config/YesNo.h"

// [Dyndns2]: a DNS provider's dyndns2 update, a publication target beside the
// FTP file. The texts are the file's bytes as the profile layer reads them.
struct Dyndns2Settings {
    // Server: the provider's base URL (https://...).
    std::string server;
    // Hostname: one name, or up to 20 separated by commas.
    std::string hostname;
    std::string login;
    // Password; emptied when keyring says Vrai (a Password line left in the
    // file is not the one in use).
    std::string password;
    // Keyring=Vrai: the password is kept in the desktop's keyring.
    YesNo keyring;
    // CA file: a PEM certificate to trust instead of the system's store.
    std::string caFile;

    // The block is in use: it names a server or a name. A block with one and
    // not the other is in use and judged incomplete, never silently ignored.
    bool set() const { return !server.empty() || !hostname.empty(); }
    bool passwordInKeyring() const { return keyring.yes(); }

    bool operator==(const Dyndns2Settings&) const = default;
};

// [Dyndns2] of a settings file's bytes.
Dyndns2Settings ReadDyndns2Settings(std::string_view file);

// The keys of settings added to into, for one replacement of the settings
// file of where with other blocks: each key only where it differs from what
// the file reads (a block never filled in is not added, a value kept is not
// rewritten), the Password line removed with the password in the keyring.
// Not ok, with the field, when a value would not read back the same; into is
// then left as it was. into refers to settings, which must outlive it.
SettingsWriteOutcome Dyndns2Changes(const ProgramLocation& where, const Dyndns2Settings& settings,
                                    ProfileChanges& into);
