#pragma once

#include <string>

// One publishing program per program directory, whatever its mode (the
// desktop, --headless, --once): an advisory lock (flock) on a file in the
// user's private runtime directory, keyed by the program directory. Two
// processes that publish into one directory would take each other's pending
// mark and upload the address file while the other rewrites it. The kernel
// drops the lock of a process that ends in any way, so a crash never blocks
// the next start.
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

    // "<runtime directory>/<InstanceKey>": the lock is stem() + ".lock", and
    // the desktop's socket lies beside it. Empty without a private runtime
    // directory.
    const std::string& stem() const { return stem_; }
    std::string lockPath() const { return stem_.empty() ? std::string() : stem_ + ".lock"; }
    // Why the lock is Unavailable, in one phrase.
    const std::string& problem() const { return problem_; }

  private:
    std::string stem_;
    std::string problem_;
    int fd_ = -1;
    State state_ = State::Unavailable;
};

// The user's private directory for the lock and the socket:
// $XDG_RUNTIME_DIR when it is a directory of this user that nobody else may
// write, otherwise "quorvel-<uid>" in $TMPDIR or /tmp, created with mode 0700
// and used only when it is a real directory of this user with that mode. Empty
// when neither can be had.
std::string PrivateRuntimeDirectory();

// The file name stem that keys a program directory: "quorvel-" and the first
// 16 hex digits of the SHA-256 of its path.
std::string InstanceKey(const std::string& programDirectory);
