#include "config/InstanceLock.h"

#include <fcntl.h>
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

// SHA-256 (FIPS 180-4), only to key a directory's path: no secret is hashed.
std::array<std::uint8_t, 32> Sha256(const std::string& text) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message = text;
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56) {
        message.push_back('\0');
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        message.push_back(static_cast<char>((bits >> shift) & 0xFF));
    }
    auto rotate = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(message.data() + block + 4 * i);
            w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 =
                rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) +
                                     ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 =
                (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 32; ++i) {
        digest[i] = static_cast<std::uint8_t>((h[i / 4] >> (24 - 8 * (i % 4))) & 0xFF);
    }
    return digest;
}

bool IsPrivateDirectoryOfMine(const std::string& path, bool exactMode) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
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
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Someone else may have made the name first, in a shared /tmp: then it is
    // not ours, whatever it holds.
    return IsPrivateDirectoryOfMine(own, true) ? own : std::string();
}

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

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::Unavailable;
}
