// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Dyndns2Settings.h"

#include <optional>

#include "base/FileIO.h"
#include "config/ModuleINI.h"

// Takes the bytes and not a path, so it does no file access and cannot fail; Dyndns2Changes uses
// it to learn the values on disk.
Dyndns2Settings ReadDyndns2Settings(std::string_view file) {
    const auto value = [file](std::string_view key) {
        return ReadProfileValue(file, "Dyndns2", key);
    };
    Dyndns2Settings d;
    d.server = value("Server");
    d.hostname = value("Hostname");
    d.login = value("Login");
    d.password = value("Password");
    d.keyring = value("Keyring");
    d.caFile = value("CA file");
    // Done after all keys are read, since the answer depends on Keyring. A leftover Password line
    // is thus never handed on as the password in use.
    if (d.passwordInKeyring()) {
        d.password.clear();
    }
    return d;
}

SettingsWriteOutcome Dyndns2Changes(const ProgramLocation& where, const Dyndns2Settings& settings,
                                    ProfileChanges& into) {
    const std::optional<std::string> bytes = ReadRegularFile(where.configPath(), kProfileFileMax);
    // A file that cannot be read compares as an empty block, so each non-empty value counts as a
    // change.
    const Dyndns2Settings before = bytes ? ReadDyndns2Settings(*bytes) : Dyndns2Settings{};
    // When the user turns the keyring on, Keyring differs from the file and is added, while
    // "Password" is passed as the key to remove, so its line goes instead of being rewritten.
    // Without the keyring the removed key is "", meaning none.
    return SectionChanges(
        "Dyndns2",
        {
            {"Server", "dyndns2 server", SettingsField::Dyndns2Server, settings.server,
             before.server},
            {"Hostname", "dyndns2 host name", SettingsField::Dyndns2Hostname, settings.hostname,
             before.hostname},
            {"Login", "dyndns2 login", SettingsField::Dyndns2Login, settings.login, before.login},
            {"Password", "dyndns2 password", SettingsField::Dyndns2Password, settings.password,
             before.password},
            {"Keyring", "dyndns2 keyring choice", SettingsField::Dyndns2Keyring,
             settings.keyring.word(), before.keyring.word()},
            {"CA file", "dyndns2 CA file", SettingsField::Dyndns2CaFile, settings.caFile,
             before.caFile},
        },
        settings.passwordInKeyring() ? "Password" : "", into);
}
