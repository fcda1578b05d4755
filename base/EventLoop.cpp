// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace {

// The epoll keys of the loop's own descriptors; watches count up from 1.
constexpr EventLoop::Id kTimerKey = std::numeric_limits<EventLoop::Id>::max();
constexpr EventLoop::Id kPostKey = kTimerKey - 1;

std::string Cause(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::int64_t EventLoop::nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

EventLoop::EventLoop() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    timerFd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    postFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || timerFd_ < 0 || postFd_ < 0) {
        problem_ = Cause("cannot make the event loop's descriptors");
    } else {
        epoll_event timer{};
        timer.events = EPOLLIN;
        timer.data.u64 = kTimerKey;
        epoll_event post{};
        post.events = EPOLLIN;
        post.data.u64 = kPostKey;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, timerFd_, &timer) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, postFd_, &post) != 0) {
            problem_ = Cause("cannot make the event loop's descriptors");
        }
    }
    if (!problem_.empty() && epoll_ >= 0) {
        ::close(epoll_);
        epoll_ = -1;
    }
}

EventLoop::~EventLoop() {
    for (int fd : {epoll_, timerFd_, postFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

EventLoop::Id EventLoop::watch(int fd, std::uint32_t events,
                               std::function<void(std::uint32_t)> onReady) {
    if (!ok()) {
        return 0;
    }
    const Id id = nextId_++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        return 0;
    }
    watches_[id] = std::make_shared<Watch>(Watch{fd, std::move(onReady)});
    return id;
}

void EventLoop::modify(Id watch, std::uint32_t events) {
    auto found = watches_.find(watch);
    if (found == watches_.end()) {
        return;
    }
    epoll_event event{};
    event.events = events;
    event.data.u64 = watch;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, found->second->fd, &event);
}

void EventLoop::remove(Id watch) {
    auto found = watches_.find(watch);
    if (found == watches_.end()) {
        return;
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second->fd, nullptr);
    watches_.erase(found);
}

EventLoop::Id EventLoop::after(Milliseconds delay, std::function<void()> onDue) {
    const Id id = nextId_++;
    timers_[id] = Timer{nowMs() + std::max<std::int64_t>(0, delay.count()), std::move(onDue)};
    armTimerFd();
    return id;
}

void EventLoop::cancel(Id timer) {
    if (timers_.erase(timer) != 0) {
        armTimerFd();
    }
}

void EventLoop::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    // A full counter still wakes the loop; nothing to do about a failure here.
    [[maybe_unused]] ssize_t written = ::write(postFd_, &one, sizeof one);
}

// The timerfd holds the time left to the earliest due timer, or nothing. It is
// armed with the time left, not the due time itself: the due times are read
// from clock_gettime, which a test may shift or speed up in the process
// (libfaketime), while the kernel's timer runs on the real clock; so a
// delay stays a delay, as poll's time-outs are.
void EventLoop::armTimerFd() {
    if (timerFd_ < 0) {
        return;
    }
    itimerspec due{};
    if (!timers_.empty()) {
        std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
        for (const auto& [id, timer] : timers_) {
            earliest = std::min(earliest, timer.dueMs);
        }
        const std::int64_t leftMs = earliest - nowMs();
        if (leftMs > 0) {
            due.it_value.tv_sec = static_cast<time_t>(leftMs / 1000);
            due.it_value.tv_nsec = static_cast<long>((leftMs % 1000) * 1000000);
        } else {
            // Due: at once. Not a nanosecond: a zero time would disarm, and a
            // clock sped up for a test (libfaketime scales the timers too)
            // rounds one nanosecond to zero, so a due timer would never run.
            due.it_value.tv_nsec = 1000000;
        }
    }
    ::timerfd_settime(timerFd_, 0, &due, nullptr);
}

void EventLoop::runDueTimers() {
    std::uint64_t expirations = 0;
    [[maybe_unused]] ssize_t got = ::read(timerFd_, &expirations, sizeof expirations);
    const std::int64_t now = nowMs();
    std::vector<Id> due;
    for (const auto& [id, timer] : timers_) {
        if (timer.dueMs <= now) {
            due.push_back(id);
        }
    }
    for (Id id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end()) {
            continue;  // cancelled by an earlier callback
        }
        std::function<void()> onDue = std::move(found->second.onDue);
        timers_.erase(found);
        onDue();
    }
    armTimerFd();
}

void EventLoop::runPosted() {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(postFd_, &count, sizeof count);
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        work.swap(posted_);
    }
    for (auto& item : work) {
        item();
    }
}

void EventLoop::dispatchEvents(int waitMs) {
    if (!ok()) {
        return;
    }
    epoll_event events[16];
    const int count = ::epoll_wait(epoll_, events, 16, waitMs);
    for (int i = 0; i < count; ++i) {
        const Id key = events[i].data.u64;
        if (key == kTimerKey) {
            runDueTimers();
        } else if (key == kPostKey) {
            runPosted();
        } else if (auto found = watches_.find(key); found != watches_.end()) {
            // Kept alive through the call: the callback may remove its watch.
            std::shared_ptr<Watch> watch = found->second;
            watch->onReady(events[i].events);
        }
    }
}

void EventLoop::dispatch() {
    dispatchEvents(0);
}

int EventLoop::run() {
    quit_ = false;
    while (!quit_ && ok()) {
        dispatchEvents(-1);
    }
    return status_;
}

void EventLoop::quit(int status) {
    status_ = status;
    quit_ = true;
}
