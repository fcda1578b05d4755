// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BusConnection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

std::string Seconds(std::chrono::milliseconds span) {
    const long long ms = span.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(ms % 1000 + 1000).substr(1);
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text + " s";
}

// At most this many messages per turn of the loop: a flood of signals leaves
// the other descriptors their turn (sd-bus then asks to be called again at
// once, through its time-out).
constexpr int kMessagesPerTurn = 64;

}  // namespace

std::string SystemBusAddress() {
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : "unix:path=/var/run/dbus/system_bus_socket";
}

std::string SessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + path;
        }
    }
    return {};
}

BusConnection::BusConnection(EventLoop& loop, std::string address,
                             std::chrono::milliseconds answerWithin)
    : loop_(loop), address_(std::move(address)), answerWithin_(answerWithin) {}

BusConnection::~BusConnection() {
    drop();
}

void BusConnection::start(Ready ready, Failed failed) {
    onReady_ = std::move(ready);
    onFailed_ = std::move(failed);
    std::string why;
    if (address_.empty()) {
        why = "no bus address";
    } else {
        int r = sd_bus_new(&bus_);
        if (r >= 0) {
            r = sd_bus_set_address(bus_, address_.c_str());
        }
        if (r >= 0) {
            // Hello goes out with the authentication and its answer is read
            // from the loop, like any other.
            r = sd_bus_set_bus_client(bus_, 1);
        }
        if (r >= 0) {
            // Every call without a time-out of its own (a match, an owner
            // query) is bounded as the Hello is: a bus that answered once and
            // then fell silent holds nothing for sd-bus's default 25 s.
            r = sd_bus_set_method_call_timeout(
                bus_, static_cast<std::uint64_t>(answerWithin_.count()) * 1000u);
        }
        if (r >= 0) {
            r = sd_bus_start(bus_);
        }
        if (r < 0) {
            why = "nothing answers at " + address_ + " (" + std::strerror(-r) + ")";
        }
    }
    if (!why.empty()) {
        drop();
        failed_ = true;
        // From the loop, so that the caller is ready for it.
        std::weak_ptr<int> alive = alive_;
        loop_.post([this, alive, why] {
            if (!alive.expired() && onFailed_) {
                Failed handler = onFailed_;  // it may end this object
                handler(Trouble::Unreachable, why);
            }
        });
        return;
    }
    answerTimer_ = loop_.after(answerWithin_, [this] {
        answerTimer_ = 0;
        if (!ready_) {
            fail(Trouble::Silent,
                 "the bus at " + address_ + " did not answer within " + Seconds(answerWithin_));
        }
    });
    rearm();
}

void BusConnection::update() {
    if (!pumping_) {
        rearm();
    }
}

void BusConnection::pump() {
    if (bus_ == nullptr) {
        return;
    }
    std::weak_ptr<int> alive = alive_;
    pumping_ = true;
    int r = 0;
    for (int i = 0; i < kMessagesPerTurn; ++i) {
        r = sd_bus_process(bus_, nullptr);
        if (alive.expired()) {
            return;  // a callback ended the connection's owner
        }
        if (r <= 0) {
            break;
        }
    }
    pumping_ = false;
    if (r < 0 || sd_bus_is_open(bus_) <= 0) {
        const std::string cause = r < 0 ? std::strerror(-r) : "closed";
        if (ready_) {
            fail(Trouble::Lost, "the bus at " + address_ + " went away (" + cause + ")");
        } else {
            fail(Trouble::Unreachable,
                 "the bus at " + address_ + " closed the connection (" + cause + ")");
        }
        return;
    }
    if (!ready_ && sd_bus_is_ready(bus_) > 0) {
        ready_ = true;
        loop_.cancel(answerTimer_);
        answerTimer_ = 0;
        if (onReady_) {
            onReady_();
            if (alive.expired()) {
                return;
            }
        }
    }
    rearm();
}

void BusConnection::rearm() {
    if (bus_ == nullptr) {
        return;
    }
    const int fd = sd_bus_get_fd(bus_);
    const int events = sd_bus_get_events(bus_);
    if (fd < 0 || events < 0) {
        // Closed under us: the next turn says how.
        loop_.cancel(busTimer_);
        busTimer_ = loop_.after(std::chrono::milliseconds(0), [this] {
            busTimer_ = 0;
            pump();
        });
        return;
    }
    std::uint32_t wanted = 0;
    if ((events & POLLIN) != 0) {
        wanted |= EPOLLIN;
    }
    if ((events & POLLOUT) != 0) {
        wanted |= EPOLLOUT;
    }
    if (watch_ != 0 && fd != watchedFd_) {
        loop_.remove(watch_);  // the next address of a list
        watch_ = 0;
    }
    if (watch_ == 0) {
        watchedFd_ = fd;
        watch_ = loop_.watch(fd, wanted, [this](std::uint32_t) { pump(); });
    } else {
        loop_.modify(watch_, wanted);
    }

    loop_.cancel(busTimer_);
    busTimer_ = 0;
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus_, &due) > 0 && due != UINT64_MAX) {
        const std::uint64_t now = MonotonicMicroseconds();
        const auto delay = std::chrono::milliseconds(due > now ? (due - now + 999) / 1000 : 0);
        busTimer_ = loop_.after(delay, [this] {
            busTimer_ = 0;
            pump();
        });
    }
}

void BusConnection::drop() {
    if (watch_ != 0) {
        loop_.remove(watch_);
        watch_ = 0;
    }
    loop_.cancel(busTimer_);
    loop_.cancel(answerTimer_);
    busTimer_ = answerTimer_ = 0;
    if (bus_ != nullptr) {
        // Closing writes nothing more and waits for nothing.
        sd_bus_close(bus_);
        sd_bus_unref(bus_);
        bus_ = nullptr;
    }
}

void BusConnection::fail(Trouble trouble, const std::string& why) {
    if (failed_) {
        return;
    }
    failed_ = true;
    drop();
    // Last: the handler may end this object.
    Failed handler = onFailed_;
    if (handler) {
        handler(trouble, why);
    }
}
