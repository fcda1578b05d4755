// SPDX-License-Identifier: GPL-3.0-or-later
// The profile reader and writer on any file and any value. Input: the value to
// write, a line feed, then the file's bytes.
//
// Properties, besides running clean under the sanitizers:
// - a value the settings accept (SettingValueProblem) reads back the same
//   after it is written, in any file;
// - a write, of any value, changes no other value the file holds, and neither
//   does the removal of a key, which then reads as "";
// - rewriting every value the reader finds, as read, gives a file that reads
//   back with the same sections, keys and values.
#include <array>
#include <string>
#include <utility>

#include "config/ConnectionSettings.h"
#include "config/ModuleINI.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

void AddName(std::vector<std::string>& names, std::string_view name) {
    for (const std::string& known : names) {
        if (SameName(known, name)) {
            return;
        }
    }
    if (names.size() < 24) {
        names.emplace_back(name);
    }
}

// The names of sections and keys the program itself uses.
constexpr std::array<std::pair<const char*, const char*>, 5> kProgramNames = {{
    {"HTTP", "Remote file"},
    {"FTP", "Domain Name"},
    {"FTP", "Password"},
    {"Settings", "TTimer"},
    {"settings", "positionH"},
}};

// What could be a section or a key name in the file's lines: a rough guess,
// for probing; the reader alone decides what each line is.
struct Probes {
    std::vector<std::string> sections;
    std::vector<std::string> keys;
};

Probes ProbesOf(std::string_view file) {
    Probes probes;
    for (const auto& [section, key] : kProgramNames) {
        AddName(probes.sections, section);
        AddName(probes.keys, key);
    }
    for (const std::string& raw : SplitInput(file, '\n')) {
        std::string_view line = raw;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = Trim(line);
        const std::size_t close = line.find(']');
        if (!line.empty() && line.front() == '[' && close != std::string_view::npos) {
            AddName(probes.sections, Trim(line.substr(1, close - 1)));
        } else if (!line.empty() && line.front() != ';') {
            AddName(probes.keys, Trim(line.substr(0, line.find('='))));
        }
    }
    return probes;
}

// Every probe's value, in probe order.
std::vector<std::string> ValuesOf(std::string_view file, const Probes& probes) {
    std::vector<std::string> values;
    for (const std::string& section : probes.sections) {
        for (const std::string& key : probes.keys) {
            values.push_back(ReadProfileValue(file, section, key));
        }
    }
    return values;
}

// A name the program could give the writer: one line, no blanks around it, and
// for a key nothing that would make its line a comment, a section or split it.
bool WritableName(std::string_view name, bool isKey) {
    if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos ||
        Trim(name) != name) {
        return false;
    }
    if (!isKey) {
        return name.find(']') == std::string_view::npos;
    }
    return !name.empty() && name.front() != ';' && name.front() != '[' &&
           name.find('=') == std::string_view::npos;
}

std::string Shown(std::string_view file, std::string_view section, std::string_view key) {
    return "[" + std::string(section) + "] " + std::string(key) + " in:\n" + std::string(file);
}

// Every probe but section's key reads in changed as it read before.
void RequireOthersKept(const std::string& changed, std::string_view section, std::string_view key,
                       const Probes& probes, const std::vector<std::string>& before) {
    const std::vector<std::string> after = ValuesOf(changed, probes);
    std::size_t at = 0;
    for (const std::string& s : probes.sections) {
        for (const std::string& k : probes.keys) {
            const bool same = SameName(s, section) && SameName(k, key);
            FUZZ_REQUIRE(same || after[at] == before[at], Shown(changed, s, k));
            ++at;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    const std::size_t split = input.find('\n');
    const std::string_view value = split == std::string_view::npos ? input : input.substr(0, split);
    const std::string_view file =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    const Probes probes = ProbesOf(file);
    const std::vector<std::string> before = ValuesOf(file, probes);
    const bool accepted = SettingValueProblem("value", value).empty();

    for (const auto& [section, key] : kProgramNames) {
        const std::string written = WriteProfileValue(file, section, key, value);
        if (accepted) {
            FUZZ_REQUIRE(ReadProfileValue(written, section, key) == value,
                         Shown(written, section, key));
        }
        RequireOthersKept(written, section, key, probes, before);
    }

    for (const auto& [section, key] : kProgramNames) {
        const std::string removed = RemoveProfileValue(file, section, key);
        FUZZ_REQUIRE(ReadProfileValue(removed, section, key).empty(), Shown(removed, section, key));
        RequireOthersKept(removed, section, key, probes, before);
    }

    std::string rewritten(file);
    std::size_t at = 0;
    for (const std::string& s : probes.sections) {
        for (const std::string& k : probes.keys) {
            const std::string& read = before[at++];
            if (!read.empty() && WritableName(s, false) && WritableName(k, true) &&
                SettingValueProblem("value", read).empty()) {
                rewritten = WriteProfileValue(rewritten, s, k, read);
            }
        }
    }
    FUZZ_REQUIRE(ValuesOf(rewritten, probes) == before, "rewritten:\n" + rewritten);
    return 0;
}
