// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DnsUpdateSettings.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "config/ModuleINI.h"

namespace {

constexpr std::string_view kSection = "DNS update";

}  // namespace

DnsUpdateSettings ReadDnsUpdateSettings(std::string_view fileBytes) {
    const auto value = [fileBytes](std::string_view key) {
        return ReadProfileValue(fileBytes, kSection, key);
    };
    DnsUpdateSettings s;
    s.server = value("Server");
    s.zone = value("Zone");
    s.name = value("Name");
    s.ttl = value("TTL");
    s.keyName = value("Key name");
    s.keyAlgorithm = value("Key algorithm");
    s.keyring = value("Keyring");
    if (!s.secretInKeyring()) {
        s.keySecret = value("Key secret");
    }
    return s;
}

DnsUpdateSettings ReadDnsUpdateSettings(const ProgramLocation& where) {
    std::string problem;
    const std::optional<std::string> bytes =
        ReadRegularFile(where.configPath(), kProfileFileMax, &problem);
    return bytes ? ReadDnsUpdateSettings(*bytes) : DnsUpdateSettings{};
}

SettingsWriteOutcome WriteDnsUpdateSettings(const ProgramLocation& where,
                                            const DnsUpdateSettings& settings) {
    SettingsWriteOutcome outcome;
    const DnsUpdateSettings before = ReadDnsUpdateSettings(where);
    const struct {
        const char* key;
        const char* label;  // as the settings window names it
        const std::string& now;
        const std::string* was;  // optional keys: written only when set or changed
    } values[] = {
        {"Server", "DNS server", settings.server, nullptr},
        {"Zone", "zone", settings.zone, nullptr},
        {"Name", "name", settings.name, nullptr},
        {"TTL", "TTL", settings.ttl, &before.ttl},
        {"Key name", "key name", settings.keyName, nullptr},
        {"Key algorithm", "key algorithm", settings.keyAlgorithm, &before.keyAlgorithm},
        {"Key secret", "key secret", settings.keySecret, nullptr},
        {"Keyring", "keyring choice", settings.keyring.word(), &before.keyring.word()},
    };
    std::vector<ProfileEntry> entries;
    std::vector<ProfileKey> removed;
    for (const auto& v : values) {
        const bool secret = std::string_view(v.key) == "Key secret";
        if (secret && settings.secretInKeyring()) {
            removed.push_back({kSection, v.key});
            continue;
        }
        if (std::string problem = SettingValueProblem(v.label, v.now); !problem.empty()) {
            outcome.message = problem;  // it never quotes the value
            return outcome;
        }
        if (v.was == nullptr || !v.now.empty() || v.now != *v.was) {
            entries.push_back({kSection, v.key, v.now});
        }
    }
    errno = 0;
    if (!EcrireINI(where, entries, removed)) {
        const int error = errno;
        outcome.message = "The settings file " + where.configPath() + " could not be written" +
                          (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "") +
                          ". " + WriteFailureAdvice(where.configPath());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
