// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "config/ModuleINI.h"
#include "config/ProgramPaths.h"
#include "config/YesNo.h"
#include "ports/TransferTypes.h"

// The settings a user edits in the settings window: the [HTTP] and [FTP] keys
// and the check interval, as they stand in the settings file.
struct ConnectionSettings {
    std::string checkPageUrl;  // [HTTP] Remote file
    std::string ftpHost;       // [FTP] Domain Name
    std::string login;         // [FTP] Login
    std::string password;      // [FTP] Password
    std::string ftpDirectory;  // [FTP] FTP directory
    int intervalMinutes = 60;  // [Settings] TTimer: 2, 10 or 60
    // The options of the secure uploads, each optional.
    // (Initialised, so the settings above may be given alone.)
    std::string caFile{};   // [FTP] CA file: a PEM certificate to trust over TLS
    std::string keyFile{};  // [FTP] Key file: the private key of an SFTP log-in
    // [FTP] Passive: passive (Vrai), active (Faux), or the kind's default.
    YesNo passive{};
    // [HTTP] Private addresses: Vrai takes a private answer of the check
    // page (one inside the user's network) as the address.
    YesNo privateAddresses{};
    // [FTP] Keyring: Vrai keeps the password in the desktop's keyring, not in
    // the file (password is then not written, and the file loses its
    // Password line); anything else keeps it in the file.
    YesNo keyring{};
    // [HTTP] Second check page: optional; a change is published only when it
    // answers the same address as the check page.
    std::string secondCheckPageUrl{};
    // [HTTP] Address family: "IPv4", "IPv6", "Both", or "" (whatever connects).
    std::string addressFamily{};
    // [HTTP] Address source: "Check page" (or nothing), "Router" or
    // "Interface". With a router or an interface the check page is optional
    // and, where set, confirms.
    std::string addressSource{};
    // [HTTP] IPv6 suffix: an interface identifier ("::1234:5678:9abc:def0");
    // IPv6 then publishes this machine's /64 with it. Empty: none.
    std::string ipv6Suffix{};

    bool passwordInKeyring() const { return keyring.yes(); }

    bool operator==(const ConnectionSettings&) const = default;
};

// The values the file holds now (ReadSettings); an interval that is none of
// 2, 10 and 60 reads as 60, the first-run interval. With the password in the
// keyring, password is empty: a Password line left in the file is not the one
// in use.
ConnectionSettings ReadConnectionSettings(const ProgramLocation& where);

// The log-in of every upload and log-in check, as settings ask for it: the
// account and directory, the secure uploads' options, the pinned SFTP host
// keys beside the settings file of where, and with the password in the
// keyring and none given, the keyring's (looked up with unlock). The remote
// and local file are the caller's.
UploadRequest LoginRequest(const ConnectionSettings& settings, const ProgramLocation& where,
                           KeyringUnlock unlock = KeyringUnlock::Never);

// Why value cannot be stored as the setting called label so that it reads back
// the same, or "" when it can. The file keeps one line per value, drops blanks
// and one pair of quotes around it and cuts it at 254 bytes; a CR, LF or NUL
// would end the line or cut the value.
std::string SettingValueProblem(std::string_view label, std::string_view value);

// Which value a refusal is about.
enum class SettingsField {
    None,
    CheckPageUrl,
    FtpHost,
    Login,
    Password,
    FtpDirectory,
    Interval,
    CaFile,
    KeyFile,
    Passive,
    PrivateAddresses,
    Keyring,
    SecondCheckPageUrl,
    AddressFamily,
    AddressSource,
    Ipv6Suffix,
    // [DNS update]
    DnsServer,
    DnsZone,
    DnsName,
    DnsTtl,
    DnsKeyName,
    DnsKeyAlgorithm,
    DnsKeySecret,
    DnsKeyring,
    // [Dyndns2]
    Dyndns2Server,
    Dyndns2Hostname,
    Dyndns2Login,
    Dyndns2Password,
    Dyndns2Keyring,
    Dyndns2CaFile,
};

struct SettingsWriteOutcome {
    bool ok = false;
    std::string message;  // when not ok: what to change, or why the file was not written
    SettingsField field = SettingsField::None;  // the value to change, if one is at fault
};

// One key of a section that the settings window writes: its value now and
// in the file.
struct SectionValue {
    const char* key;
    const char* label;  // as the settings window names it
    SettingsField field;
    const std::string& now;
    const std::string& was;
};

// Adds to into what writes values in section: the keys whose value changed,
// and instead of its value, the removal of removedKey (a secret the keyring
// keeps; "" for none). A value that cannot be stored is refused (its field
// and what to change) and nothing is added. into refers to section and the
// values' texts: they must outlive it.
SettingsWriteOutcome SectionChanges(std::string_view section,
                                    std::initializer_list<SectionValue> values,
                                    std::string_view removedKey, ProfileChanges& into);

// Whether every value can be stored (ok), or the first one that cannot.
SettingsWriteOutcome CheckConnectionSettings(const ConnectionSettings& settings);

// Checks every value, then writes the keys in place in one replacement of the
// file (every other byte and the file's mode stay as they were). Nothing is
// written when one value is refused. The optional keys (CA file, Key file,
// Passive, Keyring, Private addresses, Second check page, Address family)
// are written only when they hold something or change, so a plain FTP
// account's file gains no empty lines. With the password in the keyring, the
// Password line goes and the password is not written (storing it in the
// keyring is the caller's part, before).
// also: the keys of other blocks (DnsUpdateChanges, Dyndns2Changes), put on
// disk in the same replacement.
SettingsWriteOutcome WriteConnectionSettings(const ProgramLocation& where,
                                             const ConnectionSettings& settings,
                                             const ProfileChanges& also = {});

// The interval as the settings file and the interval menu keep it: a signed
// number whose sign position is a blank (" 10").
std::string IntervalText(int minutes);
