// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "base/Catalogue.h"
#include "base/PathText.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;  // nothing written and no error: no room
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// ".<name>.tmp-XXXXXX" beside the file: hidden, and plainly ours, so that a
// copy left by a kill can be recognised and removed at the next start.
std::string TempPrefix(const std::string& path) {
    return PathJoin(PathParent(path), "." + PathFileName(path) + ".tmp-");
}

std::string TempPattern(const std::string& path) {
    return TempPrefix(path) + "XXXXXX";
}

mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool WriteFileAtomically(const std::string& given, std::string_view bytes, NewFileMode mode) {
    // Through a link, its target is replaced: the rename must happen in the
    // target's directory, or it would put a plain file in place of the link.
    const std::string path = ResolveLinks(given);
    mode_t target = mode == NewFileMode::OwnerOnly ? 0600 : (0666 & ~CurrentUmask());
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return false;
        }
        target = existing.st_mode & 07777;
    }

    std::string temp = TempPattern(path);
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchmod(fd, target) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

AtomicFileWriter::~AtomicFileWriter() {
    abandon();
}

bool AtomicFileWriter::open(const std::string& given, NewFileMode mode) {
    abandon();
    path_ = ResolveLinks(given);  // as WriteFileAtomically: the link stays
    mode_t target = mode == NewFileMode::OwnerOnly ? 0600 : (0666 & ~CurrentUmask());
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return false;
        }
        target = existing.st_mode & 07777;
    }
    temp_ = TempPattern(path_);
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) {
        return false;
    }
    ok_ = ::fchmod(fd_, target) == 0;
    return ok_;
}

bool AtomicFileWriter::write(std::string_view bytes) {
    ok_ = ok_ && fd_ >= 0 && WriteAll(fd_, bytes);
    if (ok_) {
        written(bytes.size());
    }
    return ok_;
}

bool AtomicFileWriter::copy(int from, std::uint64_t offset, std::uint64_t length) {
    if (!ok_ || fd_ < 0) {
        return false;
    }
    auto in = static_cast<off_t>(offset);
    while (length > 0) {
        // In pieces, so that the disk writes each while the next is copied.
        const ssize_t n = ::copy_file_range(from, &in, fd_, nullptr,
                                            std::min<std::uint64_t>(length, kWritebackPiece), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // not supported here, or the file got shorter: read below
        }
        length -= static_cast<std::uint64_t>(n);
        written(static_cast<std::uint64_t>(n));
    }
    char buffer[64 * 1024];
    while (length > 0 && ok_) {
        const ssize_t n = ::pread(from, buffer, std::min<std::uint64_t>(length, sizeof buffer), in);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            errno = n == 0 ? EIO : errno;  // the file ended before its bytes
            ok_ = false;
            break;
        }
        ok_ = WriteAll(fd_, std::string_view(buffer, static_cast<std::size_t>(n)));
        in += n;
        length -= static_cast<std::uint64_t>(n);
        if (ok_) {
            written(static_cast<std::uint64_t>(n));
        }
    }
    return ok_;
}

void AtomicFileWriter::written(std::uint64_t bytes) {
    size_ += bytes;
    // The write-back of what is written starts now rather than at the flush
    // of commit(), which then waits only for the last piece. Only a hint: a
    // failure here shows in the flush.
    if (size_ - writebackStarted_ >= kWritebackPiece) {
        ::sync_file_range(fd_, static_cast<off_t>(writebackStarted_),
                          static_cast<off_t>(size_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = size_;
    }
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) {
        return false;
    }
    bool ok = ok_ && ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), path_.c_str()) == 0) {
        return true;
    }
    ::unlink(temp_.c_str());
    return false;
}

void AtomicFileWriter::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
        fd_ = -1;
    }
    ok_ = true;
    size_ = 0;
    writebackStarted_ = 0;
}

void RemoveStaleTempFiles(const std::string& path) {
    const std::string prefix = TempPrefix(ResolveLinks(path));
    const std::string name = PathFileName(prefix);
    const std::string directory = PathParent(prefix);
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* found = ::readdir(listing)) {
        const std::string entry = found->d_name;
        if (entry.size() != name.size() + 6 || entry.compare(0, name.size(), name) != 0) {
            continue;
        }
        const std::string stale = PathJoin(directory, entry);
        struct stat info {};
        if (::stat(stale.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(stale.c_str());
        }
    }
    ::closedir(listing);
}

std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    // The kernel's own bound on a chain of links; a loop ends here too.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::string next(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.c_str(), next.data(), next.size());
            if (n < 0) {
                return current;
            }
            if (static_cast<std::size_t>(n) < next.size()) {
                next.resize(static_cast<std::size_t>(n));
                break;
            }
            next.resize(next.size() * 2);  // the link grew since the lstat
        }
        current = PathJoin(PathParent(current), next);  // an absolute target replaces
    }
    return current;
}

namespace {

// What stands at a path instead of a regular file, in a user's words.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return CauseText("it is a directory, not a file");
    }
    if (S_ISFIFO(mode)) {
        return CauseText("it is a FIFO, not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return CauseText("it is a socket, not a regular file");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return CauseText("it is a device, not a regular file");
    }
    return CauseText("it is not a regular file");
}

std::string SizeText(std::size_t bytes) {
    return bytes % (1024 * 1024) == 0 ? std::to_string(bytes / (1024 * 1024)) + " MiB"
           : bytes % 1024 == 0        ? std::to_string(bytes / 1024) + " KiB"
                                      : std::to_string(bytes) + " bytes";
}

void Say(std::string* why, std::string text) {
    if (why != nullptr) {
        *why = std::move(text);
    }
}

// Reads up to maxBytes from offset; false on a read error.
bool ReadAt(int fd, off_t offset, std::size_t maxBytes, std::string& out) {
    out.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes) {
        ssize_t n = ::pread(fd, out.data() + got, maxBytes - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

int OpenRegularFile(const std::string& path, struct stat& info, std::string* why) {
    // O_NONBLOCK: a FIFO without a writer, or a device, would block a plain
    // open for ever. Anything but a regular file is refused.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        Say(why, std::strerror(errno));
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        Say(why, std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        Say(why, KindOf(info.st_mode));
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           std::string* why) {
    struct stat info {};
    int fd = OpenRegularFile(path, info, why);
    if (fd < 0) {
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        Say(why, CauseText("it is larger than %1", {SizeText(maxBytes)}));
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since the fstat.
    std::string bytes;
    const std::size_t want = static_cast<std::size_t>(info.st_size) + 1;
    bool ok = ReadAt(fd, 0,
                     maxBytes == static_cast<std::size_t>(-1) ? want : std::min(want, maxBytes + 1),
                     bytes);
    const int error = errno;
    ::close(fd);
    if (!ok) {
        Say(why, std::strerror(error));
        return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        Say(why, CauseText("it is larger than %1", {SizeText(maxBytes)}));
        return std::nullopt;
    }
    return bytes;
}

std::string WriteFailureAdvice(const std::string& path) {
    // Where the write went: a link's target.
    struct stat info {};
    if (::stat(ResolveLinks(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        std::string kind = KindOf(info.st_mode);
        kind.front() = 'I';
        return kind + ": remove it.";
    }
    return "Check that its directory is writable.";
}

std::string RegularFileProblem(const std::string& path, std::size_t maxBytes) {
    struct stat info {};
    std::string why;
    int fd = OpenRegularFile(path, info, &why);
    if (fd < 0) {
        return why;
    }
    ::close(fd);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return CauseText("it is larger than %1", {SizeText(maxBytes)});
    }
    return {};
}

std::optional<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes) {
    struct stat info {};
    int fd = OpenRegularFile(path, info);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    bool ok = ReadAt(fd, 0, maxBytes, bytes);
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<FileTail> ReadTail(int fd, std::size_t maxBytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    FileTail tail;
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size <= maxBytes) {
        // As many bytes as the file held at the fstat; an entry appended
        // meanwhile is left for the next read.
        if (!ReadAt(fd, 0, size, tail.text)) {
            return std::nullopt;
        }
        return tail;
    }
    // One byte more in front tells whether the window starts a line.
    std::string window;
    if (!ReadAt(fd, static_cast<off_t>(size - maxBytes - 1), maxBytes + 1, window)) {
        return std::nullopt;
    }
    return TailOfText(window, maxBytes);
}

std::optional<FileTail> ReadFileTail(const std::string& path, std::size_t maxBytes) {
    struct stat info {};
    int fd = OpenRegularFile(path, info);
    if (fd < 0) {
        return std::nullopt;
    }
    auto tail = ReadTail(fd, maxBytes);
    ::close(fd);
    return tail;
}

FileTail TailOfText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return FileTail{std::string(text), false};
    }
    std::string_view window = text.substr(text.size() - maxBytes - 1);
    std::size_t lineEnd = window.find('\n');
    return FileTail{
        lineEnd == std::string_view::npos ? std::string() : std::string(window.substr(lineEnd + 1)),
        true};
}

AppendResult AppendEntry(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging,
    // one with a reader is refused below. O_NOFOLLOW: a link at the path,
    // dangling or not, is refused rather than written through.
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
    if (fd < 0) {
        return errno == ELOOP || errno == ENXIO || errno == EISDIR ? AppendResult::NotRegular
                                                                   : AppendResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return AppendResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return AppendResult::NotRegular;
    }
    bool ok = WriteAll(fd, bytes);
    int error = errno;
    if (!ok) {
        // Half an entry would glue itself to the next one: take it back.
        [[maybe_unused]] int cut = ::ftruncate(fd, info.st_size);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    errno = error;
    return ok ? AppendResult::Appended : AppendResult::Failed;
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void WarnOnce(const std::string& key, const std::string& message) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    if (said.insert(key).second) {
        std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    }
}
