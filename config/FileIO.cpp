/*
 * Replaces files as a whole and offers small helpers for reading, checking and warning. A write
 * goes to a hidden temporary file in the target's directory, which is renamed over the target only
 * once its mode, content and sync have succeeded, so a reader finds the old content or the new,
 * not a mixture. The clean-up of leftovers builds its name prefix with the same function as the
 * writer, so the two must stay in step. The warning helper keeps a process-wide set of keys behind
 * a mutex.
 */
#include "config/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked: if 4 of 10 are taken, the loop goes on with the
        // other 6. A signal before any byte was written gives EINTR and is simply retried.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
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
    // "/a/x.cfg" gives "/a/.x.cfg.tmp-". Staying in the same directory matters because rename
    // cannot cross file systems.
    std::filesystem::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".tmp-")).string();
}

std::string TempPattern(const std::string& path) {
    return TempPrefix(path) + "XXXXXX";
}

// The mask can only be read by setting it, so the second call puts the old one back.
mode_t CurrentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, NewFileMode mode) {
    // With the usual mask 022 a new file gets 0644. An existing file's own mode replaces this
    // value below.
    mode_t target = mode == NewFileMode::OwnerOnly ? 0600 : (0666 & ~CurrentUmask());
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return false;
        }
        target = existing.st_mode & 07777;
    }

    std::string temp = TempPattern(path);
    // mkstemp fills in the six X in place, so temp then holds the real name that rename and unlink
    // need.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp creates the file owner-only, so the wanted mode must be set explicitly. The sync
    // comes before the rename, so content that failed to reach the disk does not replace the old
    // file.
    bool ok = ::fchmod(fd, target) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure; its own error also counts.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file gives an empty string, which callers can tell from nullopt, the result of a
    // failed read.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

void RemoveStaleTempFiles(const std::string& path) {
    const std::filesystem::path prefix(TempPrefix(path));
    const std::string name = prefix.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator it(prefix.parent_path(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string entry = it->path().filename().string();
        // The 6 is the length of the part mkstemp fills in; names of another length are left
        // alone.
        if (entry.size() == name.size() + 6 && entry.compare(0, name.size(), name) == 0 &&
            it->is_regular_file(error)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void WarnOnce(const std::string& key, const std::string& message) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    // insert reports true only for a key not yet in the set, so a later message under the same key
    // is dropped even if its text differs.
    if (said.insert(key).second) {
        std::fprintf(stderr, "quorvel: %s\n", message.c_str());
    }
}
