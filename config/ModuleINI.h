// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/ProgramPaths.h"

// The profile (INI) layer: one value read or written per call, on the settings
// file "<base>.cfg" beside the program, whose path is built at every call
// (ReadSettings in config/Settings.h reads every key in one reading).

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kProfileValueMax = 254;

// A settings file larger than this is not read (nor replaced).
inline constexpr std::size_t kProfileFileMax = 32 * 1024 * 1024;

// The value of key in section, or "" when the file, the section or the key is
// missing. Names match regardless of letter case.
std::string LireINI(const ProgramLocation& where, std::string_view section, std::string_view key);

// Writes key=value into section, creating the key, the section or the file as
// needed and keeping every other byte of the file. Returns false when the file
// could not be written (the old file is then left as it was).
bool EcrireINI(const ProgramLocation& where, std::string_view section, std::string_view key,
               std::string_view value);

// Several writes, applied in order as EcrireINI would apply them one by one,
// but put on disk in one replacement of the file: a crash or a kill leaves all
// of them or none.
struct ProfileEntry {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};
bool EcrireINI(const ProgramLocation& where, std::initializer_list<ProfileEntry> entries);
bool EcrireINI(const ProgramLocation& where, const std::vector<ProfileEntry>& entries);
// The same, then removes the lines of each key in removed (every line of that
// key in the first section of its name), in the same one replacement.
struct ProfileKey {
    std::string_view section;
    std::string_view key;
};
bool EcrireINI(const ProgramLocation& where, const std::vector<ProfileEntry>& entries,
               const std::vector<ProfileKey>& removed);
// Writes and removals gathered from several blocks, for one such replacement.
struct ProfileChanges {
    std::vector<ProfileEntry> entries;
    std::vector<ProfileKey> removed;
};

// The same two operations on the bytes of a profile file, for the layer's own
// use and its tests.
std::string ReadProfileValue(std::string_view file, std::string_view section, std::string_view key);
std::string WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                              std::string_view value);
// The file without the lines of key in the first section of that name; the
// file itself when it has none.
std::string RemoveProfileValue(std::string_view file, std::string_view section,
                               std::string_view key);
