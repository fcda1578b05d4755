// SPDX-License-Identifier: GPL-3.0-or-later
// The service manager's notifications on a socket of the test's own: the
// messages as sent, an abstract name and a path, nothing without
// NOTIFY_SOCKET, and the watchdog's pings coming from the loop, so a loop
// made to stall stops them.
#include "platform/ServiceNotify.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/NotifySocket.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets the service manager's variables for one scope. They belong to the whole process, so each
// test makes this before the ServiceNotify that is to see them. The destructor unsets both and
// does not bring back earlier values.
struct Environment {
    Environment(const std::string& socket, const char* watchdog) {
        ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
        if (watchdog != nullptr) {
            ::setenv("WATCHDOG_USEC", watchdog, 1);
        }
    }
    ~Environment() {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
    }
};

TEST(ServiceNotify, SendsReadyStatusAndStoppingToAnAbstractNameAndAPath) {
    TempDir dir;
    // A leading @ stands for an abstract socket name, which leaves no file behind; the process id
    // keeps test runs side by side apart.
    for (const std::string& name :
         {"@quorvel-notify-unit-" + std::to_string(::getpid()), dir.file("notify")}) {
        NotifySocket manager(name);
        Environment environment(name, nullptr);
        EventLoop loop;
        ServiceNotify notify(loop);
        ASSERT_TRUE(notify.active()) << name;
        EXPECT_EQ(notify.watchdogPingMs(), 0);
        notify.ready();
        // The protocol separates assignments by newlines, so a raw one would end STATUS early and
        // start another assignment; a space is expected in its place.
        notify.status("203.0.113.7 published 12:03;\nnext check 13:03");
        notify.stopping();
        // The loop is never run here, so the three messages must go out from the calls themselves,
        // in call order.
        EXPECT_EQ(manager.next(1s), "READY=1");
        EXPECT_EQ(manager.next(1s), "STATUS=203.0.113.7 published 12:03; next check 13:03")
            << "one line";
        EXPECT_EQ(manager.next(1s), "STOPPING=1");
    }
}

TEST(ServiceNotify, NothingWithoutNotifySocketAndNoWatchdogForAnotherProcess) {
    ::unsetenv("NOTIFY_SOCKET");
    EventLoop loop;
    ServiceNotify none(loop);
    EXPECT_FALSE(none.active());
    EXPECT_FALSE(none.send("READY=1"));

    Environment environment("@quorvel-notify-other-" + std::to_string(::getpid()), "60000000");
    // 60000000 microseconds are 60 s, and half of that is 30000 ms. A fresh object is made for
    // each check, after the environment has changed.
    EXPECT_EQ(ServiceNotify(loop).watchdogPingMs(), 30000) << "half of WatchdogSec";
    ::setenv("WATCHDOG_PID", "1", 1);
    EXPECT_EQ(ServiceNotify(loop).watchdogPingMs(), 0) << "the watchdog is another process's";
    ::unsetenv("WATCHDOG_PID");
}

TEST(ServiceNotify, TheWatchdogPingsFromTheLoopAndAStalledLoopStopsThem) {
    const std::string name = "@quorvel-watchdog-unit-" + std::to_string(::getpid());
    NotifySocket manager(name);
    Environment environment(name, "100000");  // a ping every 50 ms
    EventLoop loop;
    ServiceNotify notify(loop);
    ASSERT_EQ(notify.watchdogPingMs(), 50);
    std::atomic<std::int64_t> stallFrom{0};
    std::atomic<std::int64_t> stallTo{0};
    const auto ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    // The loop gets its own thread so that this one can keep receiving and timing pings while the
    // loop sleeps.
    std::thread runner([&] {
        notify.startWatchdog();
        // At 50 ms a ping, about six fit before the stall at 300 ms. It lasts until about 900 ms,
        // which leaves some 400 ms, or about eight pings, before the quit at 1300 ms.
        loop.after(EventLoop::Milliseconds(300), [&] {
            stallFrom = ms();
            std::this_thread::sleep_for(600ms);  // the loop stops turning
            stallTo = ms();
        });
        loop.after(EventLoop::Milliseconds(1300), [&] { loop.quit(0); });
        loop.run();
    });
    std::vector<std::int64_t> pings;
    // The 2 s wait outlasts the 600 ms stall, so only the silence after the quit ends this.
    for (std::string message; !(message = manager.next(2s)).empty();) {
        EXPECT_EQ(message, "WATCHDOG=1");
        pings.push_back(ms());
    }
    runner.join();
    int before = 0;
    int during = 0;
    int after = 0;
    for (std::int64_t at : pings) {
        // Had the stall never run, both bounds would still be 0, every ping would count as after,
        // and the check on before would fail.
        if (at < stallFrom) {
            ++before;
        } else if (at < stallTo) {
            ++during;
        } else {
            ++after;
        }
    }
    EXPECT_GE(before, 3);
    EXPECT_EQ(during, 0) << "no ping while the loop stalls";
    EXPECT_GE(after, 3) << "the pings go on once it turns again";
}

}  // namespace
