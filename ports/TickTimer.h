// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

// The console's Timer1 where the console times its own ticks: one wake-up on
// the boot clock (time asleep counts, so a tick due during sleep comes at
// wake), at the moment the console names. A console at rest then sleeps until
// its next check or event instead of ticking every second.
class TickTimer {
  public:
    virtual ~TickTimer() = default;
    // Runs tick once, after delayMs; replaces the tick asked for before.
    virtual void tickAfter(std::int64_t delayMs, std::function<void()> tick) = 0;
    // No tick until the next tickAfter.
    virtual void stopTicks() = 0;
};
