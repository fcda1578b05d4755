// SPDX-License-Identifier: GPL-3.0-or-later
// The bus connection on the core's loop: a live bus answers, a bus that is
// missing, stopped or silent is given up within the bound, and the loop
// never waits for any of them.

#include "platform/BusConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fixtures/SystemBusStandIn.h"
#include "fixtures/TempDir.h"
#include "tests/platform/LoopTestSupport.h"

namespace {

using std::chrono::milliseconds;

// This bound goes to each BusConnection here. The table's "did not answer within 1 s" texts follow
// from it, so a new value means new texts there.
constexpr milliseconds kAnswerWithin{1000};
// Far above what a turn of the loop takes; a loop that waited on the bus
// would miss it by seconds.
constexpr long long kLongestGapMs = 500;

// What one join came to. If the wait runs out with no callback, ready stays false and trouble
// stays empty, which fits no row of the table and so fails the test.
struct Outcome {
    bool ready = false;
    std::optional<BusConnection::Trouble> trouble;
    std::string why;
    long long tookMs = 0;
};

// Joins address on a loop of its own, with a heartbeat beside it.
Outcome Join(const std::string& address, long long* longestGapMs) {
    EventLoop loop;
    Heartbeat heartbeat(loop);
    BusConnection connection(loop, address, kAnswerWithin);
    Outcome outcome;
    const std::int64_t start = EventLoop::nowMs();
    connection.start([&] { outcome.ready = true; },
                     [&](BusConnection::Trouble trouble, const std::string& why) {
                         outcome.trouble = trouble;
                         outcome.why = why;
                     });
    // The wait's result is not checked. The limit of 5 x 1000 = 5000 only keeps a connection that
    // reports nothing from hanging the test; the caller's checks on the outcome then fail.
    RunLoopUntil(
        loop, [&] { return outcome.ready || outcome.trouble.has_value(); },
        static_cast<int>(kAnswerWithin.count()) * 5);
    // Taken before the extra turns below, so they do not count towards the time the join took.
    outcome.tookMs = EventLoop::nowMs() - start;
    RunLoopFor(loop, 100);  // a beat or more after the outcome
    *longestGapMs = heartbeat.longestGapMs();
    return outcome;
}

TEST(BusConnection, ALiveBusAnswersAndAStuckOneIsGivenUpWhileTheLoopTurns) {
    SystemBusStandIn bus(false);
    SystemBusStandIn stopped(false);
    // The bus is stopped before the table runs and goes on again only after the last row, so its
    // own row meets a socket that accepts but says nothing.
    stopped.send("stop-bus");
    TempDir dir;
    SilentBus silent(dir.file("silent"));
    SilentBus silentAfterAuthentication(dir.file("silent-auth"), true);
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(silentAfterAuthentication.ok());
    using Trouble = BusConnection::Trouble;
    struct Row {
        const char* name;
        std::string address;
        std::optional<Trouble> trouble;
        const char* why;
    };
    const Row rows[] = {
        {"a live bus", bus.address(), std::nullopt, ""},
        {"a socket that never speaks", silent.address(), Trouble::Silent,
         "did not answer within 1 s"},
        {"a socket silent after the authentication", silentAfterAuthentication.address(),
         Trouble::Silent, "did not answer within 1 s"},
        {"a dbus-daemon under SIGSTOP", stopped.address(), Trouble::Silent,
         "did not answer within 1 s"},
        {"nothing at the path", "unix:path=" + dir.file("none"), Trouble::Unreachable,
         "nothing answers at unix:path="},
        {"no address", "", Trouble::Unreachable, "no bus address"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        long long longestGap = 0;
        const Outcome outcome = Join(row.address, &longestGap);
        EXPECT_EQ(outcome.ready, !row.trouble.has_value()) << outcome.why;
        EXPECT_EQ(outcome.trouble, row.trouble) << outcome.why;
        // For the live bus the expected text is empty, and find("") gives 0, so this check passes
        // there whatever was said.
        EXPECT_NE(outcome.why.find(row.why), std::string::npos) << outcome.why;
        EXPECT_LT(outcome.tookMs, kAnswerWithin.count() + 2000);
        EXPECT_LT(longestGap, kLongestGapMs);
    }
    stopped.send("continue-bus");
}

TEST(BusConnection, ABusThatGoesAwayIsLostOnceAndTheLoopGoesOn) {
    SystemBusStandIn bus(false);
    EventLoop loop;
    BusConnection connection(loop, bus.address(), kAnswerWithin);
    bool ready = false;
    int lost = 0;
    std::string why;
    connection.start([&] { ready = true; },
                     [&](BusConnection::Trouble trouble, const std::string& said) {
                         // One sum checks both kind and count: a single Lost gives 1, two give 2,
                         // and a Lost with another trouble gives 101. Only the first passes the
                         // check below.
                         lost += trouble == BusConnection::Trouble::Lost ? 1 : 100;
                         why = said;
                     });
    // The connection must be up before the bus is killed; otherwise the trouble would be that of a
    // failed join, not a loss.
    ASSERT_TRUE(RunLoopUntil(loop, [&] { return ready; }));
    bus.send("kill-bus");
    ASSERT_TRUE(RunLoopUntil(
        loop, [&] { return lost != 0; }, 10000));
    // Started only after the loss, so it measures the loop as it goes on without the bus.
    Heartbeat heartbeat(loop);
    RunLoopFor(loop, 300);
    EXPECT_EQ(lost, 1) << why;
    EXPECT_NE(why.find("went away"), std::string::npos) << why;
    EXPECT_EQ(connection.bus(), nullptr);
    EXPECT_LT(heartbeat.longestGapMs(), kLongestGapMs);
}

}  // namespace
