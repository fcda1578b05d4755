// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// One publishing program per program directory, whatever its mode (the
// desktop, --headless, --once) and however it was started (a login session,
// cron, a service manager): an advisory lock (flock) on the file
// "quorvel.lock" in the program directory itself, beside the files it
// protects. Two processes that publish into one directory would take each
// other's pending mark and upload the address file while the other rewrites
// it. The kernel drops the lock of a process that ends in any way, so a crash
// never blocks the next start; the file is never removed, so no start can
// lock a name that another has just unlinked.
//
// Where that file can neither be made nor opened (a read-only directory that
// has none yet), the lock falls back to a file in the user's private runtime
// directory, keyed by the program directory, as fallbackNote() says; runs
// with another runtime directory do not see that one.
class InstanceLock {
  public:
    enum class State {
        Held,         // this process holds the lock
        Busy,         // another process holds it
        Unavailable,  // no lock can be had here (see problem()): go on without
    };

    explicit InstanceLock(const std::string& programDirectory);
    ~InstanceLock();  // releases the lock
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, without waiting; Held stays Held.
    State tryLock();
    State state() const { return state_; }
    void release();

    // The lock file in use: the program directory's, or the fallback's once
    // tryLock turned to it.
    const std::string& lockPath() const { return lockPath_; }
    // Why the lock is Unavailable, in one phrase.
    const std::string& problem() const { return problem_; }
    // Empty while the lock is the program directory's own; otherwise why not
    // and where it is instead, in one phrase.
    const std::string& fallbackNote() const { return fallbackNote_; }

    // The lock file's name in the program directory.
    static constexpr const char* kFileName = "quorvel.lock";

  private:
    bool openDirectoryLock();
    bool openFallbackLock(const std::string& why);

    std::string programDirectory_;
    std::string lockPath_;
    std::string problem_;
    std::string fallbackNote_;
    std::string fallbackWhy_;
    int fd_ = -1;
    bool fallback_ = false;
    State state_ = State::Unavailable;
};

// "<runtime directory>/<InstanceKey>", the stem of the desktop's socket (and of
// the fallback lock); empty without a private runtime directory.
std::string RuntimeStem(const std::string& programDirectory);

// The user's private directory for the socket (and the fallback lock):
// $XDG_RUNTIME_DIR when it is a directory of this user that nobody else may
// write, otherwise "quorvel-<uid>" in $TMPDIR or /tmp, created with mode 0700
// and used only when it is a real directory of this user with that mode. Empty
// when neither can be had.
std::string PrivateRuntimeDirectory();

// The file name stem that keys a program directory: "quorvel-" and the first
// 16 hex digits of the SHA-256 of its path.
std::string InstanceKey(const std::string& programDirectory);
