// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ConnectionSettings.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "config/Ipv6Suffix.h"
#include "config/ModuleINI.h"
#include "config/Settings.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// Goes through the full ReadSettings and keeps only its connection part, so each call reads all
// the settings again.
ConnectionSettings ReadConnectionSettings(const ProgramLocation& where) {
    return ReadSettings(where).connection;
}

// Turns stored settings into the login part of an upload request. The keyring is asked for only
// when the settings choose it and carry no password of their own; unlock is passed on in that case
// alone and otherwise ignored.
UploadRequest LoginRequest(const ConnectionSettings& settings, const ProgramLocation& where,
                           KeyringUnlock unlock) {
    UploadRequest request;
    request.host = settings.ftpHost;
    request.user = settings.login;
    request.password = settings.password;
    request.directory = settings.ftpDirectory;
    request.caFile = settings.caFile;
    request.keyFile = settings.keyFile;
    request.passive = settings.passive.chosen();
    // The file name is the base name, a space and "known_hosts": base name "quorvel" gives
    // "quorvel known_hosts".
    request.knownHostsPath = where.file(where.baseName + " known_hosts");
    // A password given anew (typed in the settings window) is the one to try.
    if (settings.passwordInKeyring() && settings.password.empty()) {
        request.passwordInKeyring = true;
        request.keyringUnlock = unlock;
    }
    return request;
}

// Returns a sentence for the first rule the value breaks, or an empty string when it may be
// stored. The label goes into the message but the value never does, so a password can be checked
// and the result shown. An empty value passes.
std::string SettingValueProblem(std::string_view label, std::string_view value) {
    const std::string name(label);
    if (value.find_first_of(std::string_view("\r\n", 2)) != std::string_view::npos) {
        return "The " + name + " holds a line break. Enter it on one line.";
    }
    if (value.find('\0') != std::string_view::npos) {
        return "The " + name + " holds a NUL character. Enter it again without it.";
    }
    // The emptiness test must come first, since front() and back() are undefined on an empty view.
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
        return "The " + name +
               " starts or ends with a space or tab, which the settings file drops. Remove it.";
    }
    // Only a matching pair counts: "abc" in double quotes is refused, while a value that opens
    // with a double and ends with a single quote passes. The size test lets a lone quotation mark
    // through, which would otherwise match itself.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return "The " + name +
               " is enclosed in quotation marks, which the settings file drops. Remove them.";
    }
    // The limit counts bytes, not characters, so accented UTF-8 text reaches it sooner. A value of
    // exactly kProfileValueMax bytes passes.
    if (value.size() > kProfileValueMax) {
        return "The " + name + " is longer than " + std::to_string(kProfileValueMax) +
               " bytes, which the settings file cuts. Shorten it.";
    }
    return {};
}

// Gathers one section's edits in a local list and merges them into the caller's only after every
// value has passed, so a refusal leaves into as it was.
SettingsWriteOutcome SectionChanges(std::string_view section,
                                    std::initializer_list<SectionValue> values,
                                    std::string_view removedKey, ProfileChanges& into) {
    SettingsWriteOutcome outcome;
    ProfileChanges changes;
    for (const SectionValue& v : values) {
        // The removed key is queued whether or not its value changed, and its value is not
        // checked, as it will not be written.
        if (!removedKey.empty() && v.key == removedKey) {
            changes.removed.push_back({section, v.key});
            continue;
        }
        // The check runs before the comparison with the old value, so an unchanged value that
        // breaks a rule still stops the whole section.
        if (std::string problem = SettingValueProblem(v.label, v.now); !problem.empty()) {
            outcome.message = problem;  // it never quotes the value
            outcome.field = v.field;
            return outcome;
        }
        if (v.now != v.was) {
            changes.entries.push_back({section, v.key, v.now});
        }
    }
    into.entries.insert(into.entries.end(), changes.entries.begin(), changes.entries.end());
    into.removed.insert(into.removed.end(), changes.removed.begin(), changes.removed.end());
    outcome.ok = true;
    return outcome;
}

// Puts a space where a minus sign would stand: 10 gives " 10" and -5 gives "-5".
// SettingValueProblem would refuse that leading space, so this text must not be passed through it.
std::string IntervalText(int minutes) {
    return (minutes < 0 ? "" : " ") + std::to_string(minutes);
}

SettingsWriteOutcome CheckConnectionSettings(const ConnectionSettings& settings) {
    SettingsWriteOutcome outcome;
    // The order of the rows decides which field is reported when several are wrong. The value
    // members are references; should word() return a temporary, the brace initialisation keeps it
    // alive as long as the table.
    const struct {
        SettingsField field;
        const char* label;
        const std::string& value;
    } fields[] = {
        {SettingsField::CheckPageUrl, "check page URL", settings.checkPageUrl},
        {SettingsField::FtpHost, "FTP host", settings.ftpHost},
        {SettingsField::Login, "login", settings.login},
        {SettingsField::Password, "password", settings.password},
        {SettingsField::FtpDirectory, "FTP directory", settings.ftpDirectory},
        {SettingsField::CaFile, "CA file", settings.caFile},
        {SettingsField::KeyFile, "key file", settings.keyFile},
        {SettingsField::Passive, "passive mode", settings.passive.word()},
        {SettingsField::PrivateAddresses, "private addresses choice",
         settings.privateAddresses.word()},
        {SettingsField::Keyring, "keyring choice", settings.keyring.word()},
        {SettingsField::SecondCheckPageUrl, "second check page URL", settings.secondCheckPageUrl},
        {SettingsField::AddressFamily, "address family", settings.addressFamily},
        {SettingsField::AddressSource, "address source", settings.addressSource},
        {SettingsField::Ipv6Suffix, "IPv6 suffix", settings.ipv6Suffix},
    };
    for (const auto& f : fields) {
        outcome.message = SettingValueProblem(f.label, f.value);
        if (!outcome.message.empty()) {
            outcome.field = f.field;
            return outcome;
        }
    }
    // Runs after the table, so the suffix is already known to be free of line breaks and outer
    // blanks when it is parsed. The parser's problem text gets its full stop here.
    if (const SuffixReading suffix = ReadIpv6Suffix(settings.ipv6Suffix); !suffix.problem.empty()) {
        outcome.message = suffix.problem + ".";
        outcome.field = SettingsField::Ipv6Suffix;
        return outcome;
    }
    if (settings.intervalMinutes != 2 && settings.intervalMinutes != 10 &&
        settings.intervalMinutes != 60) {
        outcome.message = "The interval must be 2, 10 or 60 minutes.";
        outcome.field = SettingsField::Interval;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// Checks everything first, then hands all entries and removals, the caller's included, to a single
// EcrireINI call. A refused setting returns before the file is touched.
SettingsWriteOutcome WriteConnectionSettings(const ProgramLocation& where,
                                             const ConnectionSettings& settings,
                                             const ProfileChanges& also) {
    SettingsWriteOutcome outcome = CheckConnectionSettings(settings);
    if (!outcome.ok) {
        return outcome;
    }
    // The check left ok true; it is cleared so that the failure return below doesn't report
    // success.
    outcome.ok = false;
    const std::string interval = IntervalText(settings.intervalMinutes);
    // Holds the values now in the file, needed to tell an optional setting just cleared from one
    // that was never set.
    const ConnectionSettings before = ReadConnectionSettings(where);
    std::vector<ProfileEntry> entries = {{"HTTP", "Remote file", settings.checkPageUrl},
                                         {"FTP", "Domain Name", settings.ftpHost},
                                         {"FTP", "Login", settings.login}};
    std::vector<ProfileKey> removed;
    // With the keyring chosen, the Password key is taken out of the file instead of being written,
    // even if settings.password holds text.
    if (settings.passwordInKeyring()) {
        removed.push_back({"FTP", "Password"});
    } else {
        entries.push_back({"FTP", "Password", settings.password});
    }
    entries.push_back({"FTP", "FTP directory", settings.ftpDirectory});
    const struct {
        const char* section;
        const char* key;
        const std::string& now;
        const std::string& was;
    } optional[] = {
        {"FTP", "CA file", settings.caFile, before.caFile},
        {"FTP", "Key file", settings.keyFile, before.keyFile},
        {"FTP", "Passive", settings.passive.word(), before.passive.word()},
        {"FTP", "Keyring", settings.keyring.word(), before.keyring.word()},
        {"HTTP", "Private addresses", settings.privateAddresses.word(),
         before.privateAddresses.word()},
        {"HTTP", "Second check page", settings.secondCheckPageUrl, before.secondCheckPageUrl},
        {"HTTP", "Address family", settings.addressFamily, before.addressFamily},
        {"HTTP", "Address source", settings.addressSource, before.addressSource},
        {"HTTP", "IPv6 suffix", settings.ipv6Suffix, before.ipv6Suffix},
    };
    for (const auto& o : optional) {
        // An empty value is written only when it replaces something: clearing a CA file of
        // "/a.pem" writes an empty entry, while one empty before and after adds no key. A
        // non-empty value is passed on even if unchanged.
        if (!o.now.empty() || o.now != o.was) {
            entries.push_back({o.section, o.key, o.now});
        }
    }
    entries.push_back({"Settings", "TTimer", interval});
    // CheckConnectionSettings has not seen these extra changes; they must be checked before they
    // arrive, as SectionChanges does for those it collects.
    entries.insert(entries.end(), also.entries.begin(), also.entries.end());
    removed.insert(removed.end(), also.removed.begin(), also.removed.end());
    // Successful calls don't reset errno, so without this an older error could be given as the
    // reason for a failed write.
    errno = 0;
    if (!EcrireINI(where, entries, removed)) {
        // Copied at once, because building the message makes further calls that may overwrite
        // errno. If it is still 0, the message leaves out the bracketed reason.
        const int error = errno;
        outcome.message = "The settings file " + where.configPath() + " could not be written" +
                          (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : "") +
                          ". " + WriteFailureAdvice(where.configPath());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
