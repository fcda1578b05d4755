// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Dyndns2Settings.h"

#include <optional>

#include "base/FileIO.h"
#include "config/ModuleINI.h"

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
    if (d.passwordInKeyring()) {
        d.password.clear();
    }
    return d;
}

SettingsWriteOutcome Dyndns2Changes(const ProgramLocation& where, const Dyndns2Settings& settings,
                                    ProfileChanges& into) {
    SettingsWriteOutcome outcome;
    const std::optional<std::string> bytes = ReadRegularFile(where.configPath(), kProfileFileMax);
    const Dyndns2Settings before = bytes ? ReadDyndns2Settings(*bytes) : Dyndns2Settings{};
    const struct {
        const char* key;
        const char* label;  // as the settings window names it
        SettingsField field;
        const std::string& now;
        const std::string& was;
    } values[] = {
        {"Server", "dyndns2 server", SettingsField::Dyndns2Server, settings.server, before.server},
        {"Hostname", "dyndns2 host name", SettingsField::Dyndns2Hostname, settings.hostname,
         before.hostname},
        {"Login", "dyndns2 login", SettingsField::Dyndns2Login, settings.login, before.login},
        {"Password", "dyndns2 password", SettingsField::Dyndns2Password, settings.password,
         before.password},
        {"Keyring", "dyndns2 keyring choice", SettingsField::Dyndns2Keyring,
         settings.keyring.word(), before.keyring.word()},
        {"CA file", "dyndns2 CA file", SettingsField::Dyndns2CaFile, settings.caFile,
         before.caFile},
    };
    ProfileChanges changes;
    for (const auto& v : values) {
        if (v.field == SettingsField::Dyndns2Password && settings.passwordInKeyring()) {
            changes.removed.push_back({"Dyndns2", v.key});
            continue;
        }
        if (std::string problem = SettingValueProblem(v.label, v.now); !problem.empty()) {
            outcome.message = problem;  // it never quotes the value
            outcome.field = v.field;
            return outcome;
        }
        if (v.now != v.was) {
            changes.entries.push_back({"Dyndns2", v.key, v.now});
        }
    }
    into.entries.insert(into.entries.end(), changes.entries.begin(), changes.entries.end());
    into.removed.insert(into.removed.end(), changes.removed.begin(), changes.removed.end());
    outcome.ok = true;
    return outcome;
}
