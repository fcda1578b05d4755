// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "ports/BootClock.h"

// When checks fall due, beside the interval of the tick: time asleep counts,
// failed checks are retried sooner, and bursts of system events bring one
// check each. Times are milliseconds of the boot clock.

// The seconds each tick of the one-second timer counts. Normally one; when
// more time has passed since the last tick (the machine slept, or the
// process was stopped), all of it, so an overdue check runs at the next tick.
class TickCounter {
  public:
    // Counting starts afresh (at Start): time while stopped never counts.
    void restart(std::int64_t nowMs);
    int tick(std::int64_t nowMs);
    // The last whole second counted: the last tick without the part of a
    // second it came late, or the restart.
    std::int64_t lastMs() const { return lastMs_; }

  private:
    std::int64_t lastMs_ = 0;
    bool started_ = false;
};

// The wait before the next periodic check: the interval after a success;
// after failed checks 1, 2, 4, 8 ... minutes, never longer than the interval.
class RetryBackOff {
  public:
    void checkEnded(bool ok);
    int waitSeconds(int intervalSeconds) const;
    // A failed check's retry is pending: other checks wait for it too.
    bool retrying() const { return failures_ > 0; }

  private:
    int failures_ = 0;
};

// Turns a burst of system events into one check: it falls due once the burst
// has been quiet for a moment, and at the latest a fixed time after its first
// event. Events during a running check are dropped: that check answers them.
class EventDebounce {
  public:
    // A burst is over after this much quiet: addresses that come and go in
    // a burst have settled by then.
    static constexpr std::int64_t kQuietMs = 2000;
    // From the first event of a burst; with a one-second tick the check
    // starts within ten seconds of it.
    static constexpr std::int64_t kLongestWaitMs = 8000;

    // networkBack: the network came back, which may end a failure.
    void eventArrived(std::int64_t nowMs, bool checkRunning, bool networkBack = false);
    // The router announced a new address: due at once, even when it came
    // during a check (which may have asked the router before the change).
    // After a failure it counts as the network's return: one early retry.
    void announced(std::int64_t nowMs);
    // A check found an address too new (or already gone) to publish: one
    // more is due after waitMs, and never sooner than the quiet, as though an
    // event had come now. Events meanwhile join it as one burst.
    void recheck(std::int64_t nowMs, std::int64_t waitMs);
    bool checkDue(std::int64_t nowMs) const;
    bool networkBack() const { return networkBack_; }
    // Any check, whatever started it, answers the events so far.
    void checkStarted();
    // Events wait for a check, due from dueMs() on.
    bool pending() const { return pending_; }
    std::int64_t dueMs() const;

  private:
    bool pending_ = false;
    bool networkBack_ = false;
    bool atOnce_ = false;
    std::int64_t firstMs_ = 0;
    std::int64_t lastMs_ = 0;
};
