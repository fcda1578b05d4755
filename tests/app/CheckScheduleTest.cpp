// SPDX-License-Identifier: GPL-3.0-or-later
// When checks fall due beside the interval: time asleep, retries after
// failures, and bursts of system events.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/CheckSchedule.h"

namespace {

// Tests the timing rules with times handed in as plain milliseconds, so the tables need no real
// waiting. TickCounter turns tick times into whole seconds, RetryBackOff turns a run of failures
// into a wait, and EventDebounce joins a burst of events into one due check. All three keep state
// between calls, so each row is a sequence whose order matters and gets a new object. The boot
// clock at the end is the exception: it reads real time, and just its sign and direction are
// tested.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;

// --- the seconds a tick counts ------------------------------------------------

struct TickCase {
    const char* name;
    std::vector<std::int64_t> tickTimes;  // after restart(0)
    std::vector<int> counted;
};

TEST(TickCounter, CountsOneASecondAndAllTheTimeAsleep) {
    // A tick counts the whole seconds since the last one, but at least 1 and at most a week,
    // 604800. With ticks at 1200, 1900 and 3400, the second comes after only 900 ms and still
    // counts 1, and the third counts 1 for its 1500 ms.
    const TickCase cases[] = {
        {"steady ticks", {1000, 2000, 3000}, {1, 1, 1}},
        {"a tick a little late or early", {1200, 1900, 3400}, {1, 1, 1}},
        {"an hour asleep between ticks", {1000, 2000, 2000 + 60 * kMinute}, {1, 1, 3600}},
        {"a slept second and a half more is rounded down",
         {1000, 1000 + 90 * kSecond + 500},
         {1, 90}},
        {"the first tick after Start, late", {5 * kSecond}, {5}},
        {"a clock that goes back still counts the tick", {5000, 3000, 4000}, {5, 1, 1}},
        {"a jump of years counts one week, enough for any interval",
         {1000, 1000 + 400LL * 24 * 60 * kMinute},
         {1, 7 * 24 * 3600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TickCounter counter;
        counter.restart(0);
        std::vector<int> counted;
        for (auto t : c.tickTimes) {
            counted.push_back(counter.tick(t));
        }
        EXPECT_EQ(counted, c.counted);
    }
}

// What a tick comes late beyond its whole seconds is not lost: the next
// tick counts from the last whole second, so ticks keep the rhythm of Start.
TEST(TickCounter, ThePartOfASecondATickIsLateCountsTowardsTheNext) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> tickTimes;
        std::vector<int> counted;
        std::int64_t lastMs;  // after the last tick
    };
    // The third row in numbers: the tick at 1600 counts 1 and leaves 1000 as the last whole
    // second, 2700 is 1700 ms later, counts 1 and leaves 2000, and 4100 is 2100 ms later, counts 2
    // and leaves 4000. Starting afresh means that lastMs becomes the tick's own time. Adding the
    // counted second to an early tick at 1400 would give 2000, ahead of the clock.
    const Row rows[] = {
        {"a late tick, then one on its second", {1000, 31500, 32000}, {1, 30, 1}, 32000},
        {"ticks a little late each", {1300, 2300, 3300}, {1, 1, 1}, 3000},
        {"lateness adding up to a second", {1600, 2700, 4100}, {1, 1, 2}, 4000},
        {"an early tick starts afresh", {1000, 1400}, {1, 1}, 1400},
        {"a clock that went back starts afresh", {5000, 3000}, {5, 1}, 3000},
        {"a jump beyond any count starts afresh",
         {1000, 1000 + 400LL * 24 * 60 * kMinute + 700},
         {1, 7 * 24 * 3600},
         1000 + 400LL * 24 * 60 * kMinute + 700},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TickCounter counter;
        counter.restart(0);
        std::vector<int> counted;
        for (auto t : row.tickTimes) {
            counted.push_back(counter.tick(t));
        }
        EXPECT_EQ(counted, row.counted);
        EXPECT_EQ(counter.lastMs(), row.lastMs);
    }
}

TEST(TickCounter, TimeWhileStoppedNeverCounts) {
    TickCounter counter;
    counter.restart(0);
    EXPECT_EQ(counter.tick(1000), 1);
    // Stopped for ten minutes, then Start again.
    counter.restart(1000 + 10 * kMinute);
    // One second after the restart counts 1. Without the restart the ten minutes would be included
    // and the tick would count 601.
    EXPECT_EQ(counter.tick(2000 + 10 * kMinute), 1);
}

// --- retries after failures ---------------------------------------------------

struct BackOffCase {
    const char* name;
    int intervalMinutes;
    std::vector<bool> outcomes;  // of the checks so far
    int expectedWaitSeconds;     // before the next periodic check
};

TEST(RetryBackOff, DoublesFromOneMinuteUpToTheIntervalAndResetsOnSuccess) {
    // The round brackets ask for ten elements, all false. Braces would be read as a list of the
    // elements themselves.
    const std::vector<bool> ten(10, false);
    // After n failures in a row the wait is 60 seconds doubled n - 1 times, but no longer than the
    // interval. Six failures give 60 * 32 = 1920 seconds; seven would give 3840, which the hour
    // cuts to 3600. A success sets the run back to nothing, so the wait is the full interval
    // again.
    const BackOffCase cases[] = {
        {"no check yet", 60, {}, 3600},
        {"after a success", 60, {true}, 3600},
        {"one failure", 60, {false}, 60},
        {"two failures", 60, {false, false}, 120},
        {"three failures", 60, {false, false, false}, 240},
        {"four failures", 60, {false, false, false, false}, 480},
        {"six failures", 60, {false, false, false, false, false, false}, 1920},
        {"seven failures reach the hour",
         60,
         {false, false, false, false, false, false, false},
         3600},
        {"ten failures stay at the interval", 60, ten, 3600},
        {"a success after failures", 60, {false, false, false, true}, 3600},
        {"a failure after that starts again at one minute", 60, {false, false, true, false}, 60},
        {"two-minute interval caps the second retry", 2, {false, false}, 120},
        {"two-minute interval caps every later one", 2, {false, false, false}, 120},
        {"ten-minute interval", 10, {false, false, false, false, false}, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RetryBackOff backOff;
        for (bool ok : c.outcomes) {
            backOff.checkEnded(ok);
        }
        EXPECT_EQ(backOff.waitSeconds(c.intervalMinutes * 60), c.expectedWaitSeconds);
    }
}

TEST(RetryBackOff, EndlessFailuresNeverOverflow) {
    RetryBackOff backOff;
    for (int i = 0; i < 1000; ++i) {
        backOff.checkEnded(false);
    }
    EXPECT_EQ(backOff.waitSeconds(3600), 3600);
    // An interval this large takes the cap out of the way and shows where the doubling itself
    // ends: at 60 * 2^20 = 62914560 seconds. Without that end a thousand doublings would run far
    // beyond the integer range.
    EXPECT_EQ(backOff.waitSeconds(2147483647), 60LL << 20);
}

// --- bursts of system events ----------------------------------------------------

// One step of a scenario: at a time, an event arrives (during a check or not),
// a check starts, or the test asks whether a check is due.
struct Step {
    enum Kind { Event, EventDuringCheck, CheckStarts, Due, NotDue, Recheck } kind;
    std::int64_t atMs;
    // The default lets steps of the other kinds leave the third value out.
    std::int64_t waitMs = 0;  // of a Recheck
};

struct DebounceCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(EventDebounce, OneCheckPerBurstNoneInsideARunningCheck) {
    // A check falls due two quiet seconds after the last event, or eight seconds after the first
    // if that is sooner. Events at 0, 500 and 1500 make it due at 3500. The flood's last event at
    // 7500 would put it off until 9500, but its first event at 0 brings it at 8000.
    const DebounceCase cases[] = {
        {"one event: due after a short quiet",
         {{Step::Event, 0}, {Step::NotDue, 1000}, {Step::Due, 2000}}},
        {"a burst counts from its last event",
         {{Step::Event, 0},
          {Step::Event, 500},
          {Step::Event, 1500},
          {Step::NotDue, 3000},
          {Step::Due, 3500}}},
        {"an endless flood still checks within ten seconds",
         {{Step::Event, 0},
          {Step::Event, 1500},
          {Step::Event, 3000},
          {Step::Event, 4500},
          {Step::Event, 6000},
          {Step::Event, 7500},
          {Step::NotDue, 7900},
          {Step::Due, 8000}}},
        {"the check answers the burst",
         {{Step::Event, 0}, {Step::Due, 2000}, {Step::CheckStarts, 2000}, {Step::NotDue, 9000}}},
        {"an event during a check brings no second check",
         {{Step::EventDuringCheck, 0}, {Step::NotDue, 5000}, {Step::NotDue, 60000}}},
        {"a periodic check answers a pending event",
         {{Step::Event, 0}, {Step::CheckStarts, 1000}, {Step::NotDue, 3000}}},
        {"an event after the check is a new burst",
         {{Step::Event, 0}, {Step::CheckStarts, 2000}, {Step::Event, 20000}, {Step::Due, 22000}}},
        {"nothing happened", {{Step::NotDue, 0}, {Step::NotDue, 100000}}},
        {"a recheck falls due after its wait",
         {{Step::Recheck, 0, 3000}, {Step::NotDue, 2900}, {Step::Due, 3000}}},
        {"a short recheck still waits for the quiet",
         {{Step::Recheck, 0, 300}, {Step::NotDue, 1900}, {Step::Due, 2000}}},
        {"events during a recheck's wait make one burst with it",
         {{Step::Recheck, 0, 3000},
          {Step::Event, 1500},
          {Step::NotDue, 3000},
          {Step::Due, 3500},
          {Step::CheckStarts, 3500},
          {Step::NotDue, 60000}}},
        {"a churn after a recheck still checks within the longest wait",
         {{Step::Recheck, 0, 3000},
          {Step::Event, 1400},
          {Step::Event, 2800},
          {Step::Event, 4200},
          {Step::Event, 5600},
          {Step::Event, 7000},
          {Step::NotDue, 7900},
          {Step::Due, 8000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventDebounce debounce;
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
            switch (step.kind) {
                case Step::Event:
                    debounce.eventArrived(step.atMs, false);
                    break;
                case Step::EventDuringCheck:
                    // The flag says that a check is running. Such an event leaves nothing pending,
                    // so no check is due even a minute later.
                    debounce.eventArrived(step.atMs, true);
                    break;
                case Step::CheckStarts:
                    // Takes no cause and no time: whatever started the check, it answers all that
                    // was pending, and a later event begins a new burst.
                    debounce.checkStarted();
                    break;
                case Step::Recheck:
                    // A recheck sets an earliest time but still joins the burst. A wait of 3000 is
                    // due at 3000, a wait of 300 is held until 2000 by the two quiet seconds, and
                    // an event at 1500 moves the first from 3000 to 3500.
                    debounce.recheck(step.atMs, step.waitMs);
                    break;
                case Step::Due:
                    EXPECT_TRUE(debounce.checkDue(step.atMs));
                    break;
                case Step::NotDue:
                    EXPECT_FALSE(debounce.checkDue(step.atMs));
                    break;
            }
        }
    }
}

TEST(EventDebounce, AThousandNetworkChangesBringOneCheck) {
    EventDebounce debounce;
    int checks = 0;
    // A thousand events within a second, and a tick every second for a minute.
    for (int i = 0; i < 1000; ++i) {
        debounce.eventArrived(i, false);
    }
    for (std::int64_t t = 0; t <= 60 * kSecond; t += kSecond) {
        if (debounce.checkDue(t)) {
            ++checks;
            // The last event comes at 999 ms, so the quiet ends at 2999 and the tick at 3000 is
            // the first to find a check due. Reporting its start ends the burst, and the remaining
            // ticks find nothing.
            debounce.checkStarted();
        }
    }
    EXPECT_EQ(checks, 1);
}

TEST(SystemBootClock, MovesForward) {
    SystemBootClock clock;
    const auto first = clock.bootMilliseconds();
    EXPECT_GT(first, 0);
    // Both readings can fall within the same millisecond, so equal values have to pass.
    EXPECT_GE(clock.bootMilliseconds(), first);
}

}  // namespace
