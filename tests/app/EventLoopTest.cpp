// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/EventLoop.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The timers are added out of order on purpose: only sorting by due time (0, 15, 30 ms) gives
// "abc". The one at 40 ms ends the run, and its argument is what run() returns.
TEST(EventLoop, TimersRunInTheOrderTheyFallDueAndACancelledOneNever) {
    EventLoop loop;
    ASSERT_TRUE(loop.ok()) << loop.problem();
    std::string order;
    loop.after(milliseconds(30), [&] { order += 'c'; });
    const EventLoop::Id cancelled = loop.after(milliseconds(10), [&] { order += 'x'; });
    loop.after(milliseconds(0), [&] { order += 'a'; });
    loop.after(milliseconds(15), [&] { order += 'b'; });
    loop.after(milliseconds(40), [&] { loop.quit(7); });
    // Cancelled before the loop runs; at 10 ms it would otherwise fall between a and b and give
    // "axbc".
    loop.cancel(cancelled);
    EXPECT_EQ(loop.run(), 7);
    EXPECT_EQ(order, "abc");
}

TEST(EventLoop, WorkPostedFromAnotherThreadRunsOnTheLoop) {
    EventLoop loop;
    const auto loopThread = std::this_thread::get_id();
    std::vector<bool> onLoopThread;
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            loop.post([&] { onLoopThread.push_back(std::this_thread::get_id() == loopThread); });
        }
        // Posted last from the same thread, so the three entries before it must have run by the
        // time the loop quits.
        loop.post([&] { loop.quit(0); });
    });
    loop.after(milliseconds(5000), [&] { loop.quit(1); });  // bound
    EXPECT_EQ(loop.run(), 0);
    poster.join();
    EXPECT_EQ(onLoopThread, (std::vector<bool>{true, true, true}));
}

// A watch that removes itself from its own callback, and one removed by an
// earlier callback of the same round, are never called again.
TEST(EventLoop, AWatchRemovedInACallbackIsNotCalledAgain) {
    EventLoop loop;
    int first[2], second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    ASSERT_EQ(::write(first[1], "x", 1), 1);
    ASSERT_EQ(::write(second[1], "x", 1), 1);
    // Both pipes are readable before the loop starts and their bytes are never read, so a watch
    // left in place could fire again. Whichever callback runs first removes both, hence one call
    // in either order.
    int calls = 0;
    EventLoop::Id a = 0, b = 0;
    a = loop.watch(first[0], EPOLLIN, [&](std::uint32_t) {
        ++calls;
        loop.remove(a);
        loop.remove(b);
    });
    b = loop.watch(second[0], EPOLLIN, [&](std::uint32_t) {
        ++calls;
        loop.remove(a);
        loop.remove(b);
    });
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    loop.after(milliseconds(50), [&] { loop.quit(0); });
    loop.run();
    EXPECT_EQ(calls, 1);
    for (int fd : {first[0], first[1], second[0], second[1]}) {
        ::close(fd);
    }
}

// Another loop drives this one through fd(): what was started before goes on.
TEST(EventLoop, AnOuterLoopDrivesItThroughItsDescriptor) {
    EventLoop loop;
    bool due = false;
    loop.after(milliseconds(20), [&] { due = true; });
    // run() is never called here: the 20 ms timer fires only if fd() turns readable for poll and
    // dispatch() then runs it.
    for (int round = 0; round < 100 && !due; ++round) {
        pollfd outer{loop.fd(), POLLIN, 0};
        if (::poll(&outer, 1, 100) == 1) {
            loop.dispatch();
        }
    }
    EXPECT_TRUE(due);
}

}  // namespace
