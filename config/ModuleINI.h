#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "config/ProgramPaths.h"

// The profile (INI) layer: one value read or written per call, on the settings
// file "<base>.cfg" beside the program, whose path is built at every call.

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kProfileValueMax = 254;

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

// The same two operations on the bytes of a profile file, for the layer's own
// use and its tests.
std::string ReadProfileValue(std::string_view file, std::string_view section, std::string_view key);
std::string WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                              std::string_view value);
