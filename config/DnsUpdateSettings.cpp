// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DnsUpdateSettings.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "config/ModuleINI.h"

namespace {

// Reading and writing share this name, so both work on the same section. It is a constant with
// static storage, which matters because the collected changes refer to the section name instead of
// owning it.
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
    // Keyring has to be read before this test, which asks it. With the secret in the keyring
    // keySecret stays empty, even if the file still has a Key secret line.
    if (!s.secretInKeyring()) {
        s.keySecret = value("Key secret");
    }
    return s;
}

DnsUpdateSettings ReadDnsUpdateSettings(const ProgramLocation& where) {
    std::string problem;
    const std::optional<std::string> bytes =
        ReadRegularFile(where.configPath(), kProfileFileMax, &problem);
    // The text in problem is dropped here: a failed read and an empty section look the same to the
    // caller.
    return bytes ? ReadDnsUpdateSettings(*bytes) : DnsUpdateSettings{};
}

SettingsWriteOutcome DnsUpdateChanges(const ProgramLocation& where,
                                      const DnsUpdateSettings& settings, ProfileChanges& into) {
    // The file is read afresh, so the comparison is with what is on disk now. If only the TTL went
    // from "" to "120", TTL is the one key added; with an unreadable file every non-empty value
    // counts as changed.
    const DnsUpdateSettings before = ReadDnsUpdateSettings(where);
    return SectionChanges(
        kSection,
        {
            {"Server", "DNS server", SettingsField::DnsServer, settings.server, before.server},
            {"Zone", "zone", SettingsField::DnsZone, settings.zone, before.zone},
            {"Name", "name", SettingsField::DnsName, settings.name, before.name},
            {"TTL", "TTL", SettingsField::DnsTtl, settings.ttl, before.ttl},
            {"Key name", "key name", SettingsField::DnsKeyName, settings.keyName, before.keyName},
            {"Key algorithm", "key algorithm", SettingsField::DnsKeyAlgorithm,
             settings.keyAlgorithm, before.keyAlgorithm},
            {"Key secret", "key secret", SettingsField::DnsKeySecret, settings.keySecret,
             before.keySecret},
            {"Keyring", "keyring choice", SettingsField::DnsKeyring, settings.keyring.word(),
             before.keyring.word()},
        },
        settings.secretInKeyring() ? "Key secret" : "", into);
}

SettingsWriteOutcome WriteDnsUpdateSettings(const ProgramLocation& where,
                                            const DnsUpdateSettings& settings) {
    ProfileChanges changes;
    SettingsWriteOutcome outcome = DnsUpdateChanges(where, settings, changes);
    if (!outcome.ok) {
        return outcome;
    }
    // Up to here ok only meant that the values can be stored. It goes back to false until the file
    // itself is written.
    outcome.ok = false;
    // Cleared so that an error left by an earlier call is not reported as the cause; if it is
    // still 0 after a failure, the message leaves out the parenthesis.
    errno = 0;
    if (!EcrireINI(where, changes.entries, changes.removed)) {
        // Copied at once, because the calls that build the message may change errno.
        const int error = errno;
        outcome.message = "The settings file " + where.configPath() + " could not be written" +
                          (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "") +
                          ". " + WriteFailureAdvice(where.configPath());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
