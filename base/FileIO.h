// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstdint>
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
// false is returned. When path is a symbolic link, the link stays and the file
// it names is replaced, in that file's own directory and with its mode.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, NewFileMode mode);

// The same replacement written piece by piece, for a file too large to hold
// in memory twice: open() makes the temp file, write() and copy() append to
// it, commit() flushes it and renames it over the file. Without a commit
// (a failure, or the writer destroyed) the temp file is removed and the old
// file stays as it was.
class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();
    bool open(const std::string& path, NewFileMode mode);
    bool isOpen() const { return fd_ >= 0; }
    bool write(std::string_view bytes);
    // Appends length bytes of the file from at offset, without passing them
    // through memory where the kernel can copy them itself.
    bool copy(int from, std::uint64_t offset, std::uint64_t length);
    bool commit();

    // How much is written before its write-back is started.
    static constexpr std::uint64_t kWritebackPiece = 1024 * 1024;

  private:
    void abandon();
    void written(std::uint64_t bytes);
    int fd_ = -1;
    bool ok_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t writebackStarted_ = 0;
    std::string path_;
    std::string temp_;
};

// Removes the temp copies of path that a write cut short by a kill or a crash
// left beside it, or beside the file a link at path names (they may hold a
// secret).
void RemoveStaleTempFiles(const std::string& path);

// The file at the end of the chain of symbolic links that starts at path; path
// itself when it is no link. A dangling link gives the path it points to.
std::string ResolveLinks(const std::string& path);

// The bytes of the regular file at path, or nothing with why set (when given)
// to one phrase that says why: it is missing or unreadable (the system's
// reason), it is no regular file ("it is a FIFO, not a regular file"), or it
// holds more than maxBytes. The file is opened without waiting: a FIFO, a
// device or a terminal at the path is refused, never read.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::string* why = nullptr);

// What to do after path could not be written (WriteFileAtomically failed), as
// one sentence: when something else than a regular file stands there (a FIFO,
// a directory, a socket, a device), what it is and that it must go ("It is a
// FIFO, not a regular file: remove it."); otherwise "Check that its directory
// is writable.".
std::string WriteFailureAdvice(const std::string& path);

// The same judgement without keeping the bytes, for a file that a library
// reads itself by name: "" when path is a readable regular file of at most
// maxBytes, else why not.
std::string RegularFileProblem(const std::string& path, std::size_t maxBytes);

// Opens path for reading without waiting, with O_CLOEXEC; -1 with why set
// when it cannot be opened or is no regular file. info gets its status.
int OpenRegularFile(const std::string& path, struct stat& info, std::string* why = nullptr);

// At most the first maxBytes of a regular file, or nothing when path is no
// regular file or cannot be read. Never waits on a FIFO or a device.
std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes);

// The end of a regular file: at most its last maxBytes, starting at the first
// line start inside them, so no entry shows cut. cut tells that bytes before
// text were left out.
struct FileTail {
    std::string text;
    bool cut = false;
};
std::optional<FileTail> ReadFileTail(const std::string& path, std::size_t maxBytes);
// The same from an open file descriptor (its offset is left alone); nothing
// when it is no regular file or cannot be read.
std::optional<FileTail> ReadTail(int fd, std::size_t maxBytes);
// The same cut applied to a text in memory.
FileTail TailOfText(std::string_view text, std::size_t maxBytes);

// Result of appending one entry to a file.
enum class AppendResult {
    Appended,
    NotRegular,  // something else than a regular file is at the path: refused
    Failed,      // the file could not be opened or written; errno says why
};

// Appends bytes to the regular file at path, creating it with mode 0666 less
// the umask. The file only ever holds whole entries: a write that fails (full
// disk, quota) cuts the file back to its size before. A FIFO, a device, a
// directory or a symbolic link at the path is refused without waiting and
// without touching what it names.
AppendResult AppendEntry(const std::string& path, std::string_view bytes);

// True when path names an existing regular file.
bool IsRegularFile(const std::string& path);

// Prints message on standard error the first time a given key is reported, so a
// failing file does not flood the terminal at every tick.
void WarnOnce(const std::string& key, const std::string& message);
