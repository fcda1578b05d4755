// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The program's one event loop, in plain C++ on Linux descriptors: an epoll
// set holding the watched descriptors, one timerfd for every timer and one
// eventfd for work posted from other threads.
//
// It runs in two ways. Without a window library, run() waits in epoll_wait
// until quit(). Under another loop (Qt's, in the desktop), that loop watches
// fd(), which is readable whenever something here is due, and calls
// dispatch(); the same watches and timers then go on untouched, so what was
// started before the other loop existed carries on under it.
//
// Every callback runs on the thread that runs or dispatches the loop. A
// callback may add or remove watches and timers, its own included.
class EventLoop {
  public:
    using Id = std::uint64_t;
    using Milliseconds = std::chrono::milliseconds;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // False when the kernel refused the descriptors (the cause in problem()).
    bool ok() const { return epoll_ >= 0; }
    const std::string& problem() const { return problem_; }

    // Readable whenever a watched descriptor, a timer or posted work is due.
    int fd() const { return epoll_; }

    // Calls onReady(revents) whenever fd shows one of events (EPOLLIN,
    // EPOLLOUT; EPOLLERR and EPOLLHUP always), level-triggered. The loop does
    // not own fd; remove the watch before closing it. 0 when it cannot.
    Id watch(int fd, std::uint32_t events, std::function<void(std::uint32_t revents)> onReady);
    void modify(Id watch, std::uint32_t events);
    void remove(Id watch);

    // Runs onDue once, after delay on the boot clock (CLOCK_BOOTTIME: time
    // asleep counts). Returns its id for cancel().
    Id after(Milliseconds delay, std::function<void()> onDue);
    void cancel(Id timer);

    // Runs work on the loop's thread soon. Safe from any thread.
    void post(std::function<void()> work);

    // Handles everything that is due now, without waiting.
    void dispatch();

    // Waits and dispatches until quit(); returns quit's status.
    int run();
    void quit(int status);
    bool quitting() const { return quit_; }

    // Milliseconds of the boot clock, the timers' clock.
    static std::int64_t nowMs();

  private:
    struct Watch {
        int fd;
        std::function<void(std::uint32_t)> onReady;
    };
    struct Timer {
        std::int64_t dueMs;
        std::function<void()> onDue;
    };
    void armTimerFd();
    void runDueTimers();
    void runPosted();
    void dispatchEvents(int waitMs);

    int epoll_ = -1;
    int timerFd_ = -1;
    int postFd_ = -1;
    std::string problem_;
    Id nextId_ = 1;
    std::map<Id, std::shared_ptr<Watch>> watches_;
    std::map<Id, Timer> timers_;
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    bool quit_ = false;
    int status_ = 0;
};
