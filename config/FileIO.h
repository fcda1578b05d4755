#pragma once

#include <optional>
#include <string>
#include <string_view>

// Mode given to a file that does not exist yet; an existing file keeps its own.
enum class NewFileMode {
    OwnerOnly,  // 0600: files that hold a secret
    Shared,     // 0666 less the umask
};

// Replaces the file at path with bytes: a temp file beside it is written,
// flushed and renamed over it, so a crash or a full disk leaves either the old
// or the new content, never a cut one. On failure the old file is untouched and
// false is returned.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, NewFileMode mode);

// Removes the temp copies of path that a write cut short by a kill or a crash
// left beside it (they may hold a secret).
void RemoveStaleTempFiles(const std::string& path);

// The whole file as bytes, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// True when path names an existing regular file.
bool IsRegularFile(const std::string& path);

// Prints message on standard error the first time a given key is reported, so a
// failing file does not flood the terminal at every tick.
void WarnOnce(const std::string& key, const std::string& message);
