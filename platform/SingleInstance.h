// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/EventLoop.h"
#include "config/InstanceLock.h"

// One running program per program directory. The first start holds the
// program directory's lock (config/InstanceLock.h, which the modes without a
// window take too) and listens on a Unix socket in the user's private runtime
// directory, keyed by the program directory and watched by the event loop; a later start finds the
// lock taken, asks the first through the socket to show its console and leaves. The kernel drops
// the lock of a killed process, so a crash never blocks the next start; the socket file it leaves
// behind is removed by the next holder of the lock.
class SingleInstance {
  public:
    enum class Role {
        First,   // no other instance runs: this one goes on (and listens)
        Second,  // another instance runs and was asked to show its console
        // Another process holds the lock and has no console to show (the
        // service, a one-shot check): this start leaves too.
        WithoutConsole,
        // Another process holds the lock, but its socket cannot be reached
        // from here (problem() says why), so whether it has a console is not
        // known: this start leaves too.
        Unreachable,
    };

    SingleInstance(EventLoop& loop, const std::string& programDirectory);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // When a first start opens its socket: in claim, or at listen() (the
    // desktop takes the lock before anything else and opens the socket
    // beside its first check).
    enum class Listen { Now, Later };
    static constexpr int kClaimWaitMs = 2000;

    // Decides the role. A second start waits at most timeoutMs for the first
    // to take its request. When the runtime directory cannot be used, this
    // start runs as First (and says why on standard error): a broken lock
    // must not stop the program.
    Role claim(int timeoutMs = kClaimWaitMs, Listen when = Listen::Now);
    // Opens the socket of a first start that claimed with Listen::Later;
    // nothing otherwise.
    void listen();

    // Runs on the loop when a later start asks for the console.
    void onShowRequested(std::function<void()> show) { show_ = std::move(show); }

    // Where the lock and the socket live (for messages and tests).
    std::string lockPath() const { return lock_.lockPath(); }
    const std::string& socketPath() const { return socketPath_; }
    // Why the socket of a Role::Unreachable claim cannot be reached.
    const std::string& problem() const { return problem_; }

    // The request a second start sends; nothing else is understood.
    static constexpr const char* kShowRequest = "show\n";

  private:
    void openSocket();
    struct Peer {
        int fd = -1;
        EventLoop::Id watch = 0;
        EventLoop::Id deadline = 0;
        std::string received;
    };
    void accept();
    // Stops watching the listener for a while (no descriptor left to accept).
    void rest();
    void read(int fd);
    std::string unreachableWhy() const;
    void close(int fd);

    EventLoop& loop_;
    InstanceLock lock_;
    std::string socketPath_;
    int listener_ = -1;
    EventLoop::Id listenerWatch_ = 0;
    EventLoop::Id listenerRest_ = 0;
    std::string problem_;
    std::map<int, Peer> peers_;
    std::function<void()> show_;
};
