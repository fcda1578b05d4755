#include "net/KnownHosts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string Base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Opens path for appending, owner-only, never through a symbolic link.
int OpenOwnerOnly(const std::string& path, std::string& cause) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        cause = "the file of trusted SFTP servers " + path +
                " cannot be written: " + std::strerror(errno) + "; make its directory writable";
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

}  // namespace

std::string KnownHostsName(const std::string& host, long port) {
    return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

std::string KnownHostsKey(const std::string& wireKey) {
    if (wireKey.size() < 4) {
        return {};
    }
    const size_t length = (static_cast<size_t>(static_cast<unsigned char>(wireKey[0])) << 24) |
                          (static_cast<size_t>(static_cast<unsigned char>(wireKey[1])) << 16) |
                          (static_cast<size_t>(static_cast<unsigned char>(wireKey[2])) << 8) |
                          static_cast<size_t>(static_cast<unsigned char>(wireKey[3]));
    if (length == 0 || length > 64 || 4 + length >= wireKey.size()) {
        return {};
    }
    const std::string type = wireKey.substr(4, length);
    for (unsigned char c : type) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '@' || c == '.';
        if (!allowed) {
            return {};
        }
    }
    return type + " " + Base64(wireKey);
}

bool KnownHostsHasName(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string names;
        fields >> names;
        if (names.empty() || names.front() == '#') {
            continue;
        }
        std::istringstream list(names);
        for (std::string one; std::getline(list, one, ',');) {
            if (one == name) {
                return true;
            }
        }
    }
    return false;
}

bool PrepareKnownHosts(const std::string& path, std::string& cause) {
    const int fd = OpenOwnerOnly(path, cause);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool AppendKnownHost(const std::string& path, const std::string& name, const std::string& key,
                     std::string& cause) {
    const int fd = OpenOwnerOnly(path, cause);
    if (fd < 0) {
        return false;
    }
    // A file whose last line has no line end (written by hand, or cut short)
    // would otherwise run that line and the new one together, losing both.
    struct stat info {};
    char last = '\n';
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        if (::pread(fd, &last, 1, info.st_size - 1) != 1) {
            last = '\n';
        }
    }
    const std::string line = (last == '\n' ? "" : "\n") + name + " " + key + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!written) {
        cause = "the file of trusted SFTP servers " + path +
                " cannot be written: " + std::strerror(errno);
    }
    return ::close(fd) == 0 && written;
}
