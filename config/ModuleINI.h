#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ProgramPaths.h"

// The profile (INI) layer: one value read or written per call, on the settings
// file "<base>.cfg" beside the program, whose path is built at every call (see
// ProfileSnapshot for a run of reads that opens the file once).

// Longest value a read returns; longer values are cut.
inline constexpr std::size_t kProfileValueMax = 254;

// A settings file larger than this is not read (nor replaced).
inline constexpr std::size_t kProfileFileMax = 32 * 1024 * 1024;

// Why the settings file exists but cannot be read, in one phrase ("Permission
// denied", "it is a FIFO, not a regular file"); "" when it can be read or is
// missing.
std::string SettingsFileProblem(const ProgramLocation& where);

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
    // A key whose value already reads as value keeps its line as written.
    bool keepSameValue = false;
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

// While a snapshot lives on a thread, LireINI there answers every read of its
// settings file from the one reading of the file the snapshot took when it was
// made, with the same results a reading at each call would give; a write
// through EcrireINI in that time updates the snapshot too. A load that reads a
// dozen keys thus opens the file once; a snapshot made while another of the
// same file lives takes that one's bytes without a reading of its own. Changes made to the file by
// others while it lives are not seen until the next snapshot or read.
class ProfileSnapshot {
  public:
    explicit ProfileSnapshot(const ProgramLocation& where);
    ~ProfileSnapshot();
    ProfileSnapshot(const ProfileSnapshot&) = delete;
    ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

    // The snapshot of the file at path that answers reads now on this thread,
    // if any (the innermost one when several live).
    static const ProfileSnapshot* covering(const std::string& path);

    // The file's bytes as taken; nothing when it was missing, not a regular
    // file or unreadable, which reads as "" for every key.
    const std::optional<std::string>& bytes() const { return bytes_; }

    // The file at path now holds bytes: every snapshot of it on this thread
    // takes them.
    static void wrote(const std::string& path, const std::string& bytes);

  private:
    std::string path_;
    std::optional<std::string> bytes_;
    ProfileSnapshot* outer_;
};

// The same two operations on the bytes of a profile file, for the layer's own
// use and its tests.
std::string ReadProfileValue(std::string_view file, std::string_view section, std::string_view key);
std::string WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                              std::string_view value, bool keepSameValue = false);
// The file without the lines of key in the first section of that name; the
// file itself when it has none.
std::string RemoveProfileValue(std::string_view file, std::string_view section,
                               std::string_view key);
