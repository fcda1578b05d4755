// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/InstanceLock.h"

#include <fcntl.h>
// The direct digest calls are marked deprecated in OpenSSL 3 in favour of
// the provider calls, which cost more memory here (Sha256 below).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/ProgramPaths.h"

namespace {

// Only to key a directory's path: no secret is hashed. libcrypto's direct
// SHA-256 rather than its one-shot SHA256(), which in OpenSSL 3 goes through
// the provider machinery and so loads the default provider's tables into a
// process that otherwise never needs them (about 250 kB more resident).
std::array<std::uint8_t, 32> Sha256(const std::string& text) {
    std::array<std::uint8_t, 32> digest{};
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, text.data(), text.size());
    SHA256_Final(digest.data(), &context);
    return digest;
}

// lstat does not follow a link, so a link to a directory is refused even when the target is the
// user's own.
bool IsPrivateDirectoryOfMine(const std::string& path, bool exactMode) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
    // Mode 0755 passes the loose test, since only write permission for group or others fails it,
    // but not the exact one. The exact test also counts the special bits, so 01700 fails.
    return exactMode ? mode == 0700 : (mode & 022) == 0;
}

}  // namespace

std::string PrivateRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateDirectoryOfMine(runtime, false)) {
        return runtime;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    const std::string own = base + "/quorvel-" + std::to_string(::getuid());
    // EEXIST is the normal case after an earlier run; the check below then decides whether the
    // directory can be used.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Someone else may have made the name first, in a shared /tmp: then it is
    // not ours, whatever it holds.
    return IsPrivateDirectoryOfMine(own, true) ? own : std::string();
}

// Eight digest bytes become 16 hex digits, so the key is 24 characters long for a path of any
// length and holds no slash. The path is hashed as spelled: "/opt/q" and "/opt/q/" give different
// keys.
std::string InstanceKey(const std::string& programDirectory) {
    static const char* hex = "0123456789abcdef";
    const std::array<std::uint8_t, 32> digest = Sha256(programDirectory);
    std::string key = "quorvel-";
    for (int i = 0; i < 8; ++i) {
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 0xF];
    }
    return key;
}

std::string RuntimeStem(const std::string& programDirectory) {
    const std::string directory = PrivateRuntimeDirectory();
    return directory.empty() ? std::string() : directory + "/" + InstanceKey(programDirectory);
}

InstanceLock::InstanceLock(const std::string& programDirectory)
    : programDirectory_(programDirectory), lockPath_(JoinPath(programDirectory, kFileName)) {}

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::openDirectoryLock() {
    // Owner-only, never through a link, never blocking on a FIFO put there.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A directory that may not be written: a lock file already there
        // locks as well when only read.
        fd_ = ::open(lockPath_.c_str(), O_RDONLY | kFlags);
    }
    const int error = errno;
    std::string why;
    struct stat info {};
    if (fd_ < 0) {
        why = std::strerror(error);
    } else if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
    } else {
        return true;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return openFallbackLock("cannot use " + lockPath_ + " (" + why + ")");
}

bool InstanceLock::openFallbackLock(const std::string& why) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    fallback_ = true;
    fallbackWhy_ = why;
    const std::string stem = RuntimeStem(programDirectory_);
    if (stem.empty()) {
        problem_ = why + " and there is no private runtime directory";
        return false;
    }
    lockPath_ = stem + ".lock";
    fallbackNote_ = why + "; locking " + lockPath_ +
                    " instead, which a run with another runtime directory does not see";
    fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        problem_ = why + ", nor " + lockPath_ + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

InstanceLock::State InstanceLock::tryLock() {
    if (state_ == State::Held) {
        return state_;
    }
    if (fd_ < 0 && !(fallback_ ? openFallbackLock(fallbackWhy_) : openDirectoryLock())) {
        return state_ = State::Unavailable;
    }
    // Twice at most: a file system without locks (some network mounts)
    // turns to the runtime directory, which has them.
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            return state_ = State::Held;
        }
        const int error = errno;
        if (error == EWOULDBLOCK) {
            return state_ = State::Busy;
        }
        const std::string why = "cannot lock " + lockPath_ + " (" + std::strerror(error) + ")";
        if (fallback_) {
            problem_ = why;
            return state_ = State::Unavailable;
        }
        if (!openFallbackLock(why)) {
            return state_ = State::Unavailable;
        }
    }
}

// Closing the descriptor gives up the lock. The file stays on disk: if it were removed, two
// processes could each lock a different file under the same name. stem_ is kept, so tryLock can be
// called again.
void InstanceLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Unavailable;
}
