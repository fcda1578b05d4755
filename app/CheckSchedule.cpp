// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CheckSchedule.h"

#include <time.h>

#include <algorithm>

namespace {

// A tick further than this from the last one means the machine slept.
constexpr std::int64_t kLateTickMs = 2000;
// More than any interval: an overdue check is due, and the counter of the
// console, an int, never overflows however far the clock jumps.
constexpr std::int64_t kLongestCountedSeconds = 7 * 24 * 3600;
constexpr int kFirstRetrySeconds = 60;

}  // namespace

std::int64_t SystemBootClock::bootMilliseconds() const {
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void TickCounter::restart(std::int64_t nowMs) {
    lastMs_ = nowMs;
    started_ = true;
}

int TickCounter::tick(std::int64_t nowMs) {
    const std::int64_t elapsed = nowMs - lastMs_;
    const bool late = started_ && elapsed >= kLateTickMs;
    const bool started = started_;
    started_ = true;
    if (!late) {
        // The part of a second a tick comes late counts towards the next one:
        // ticks keep their rhythm from Start. An early tick, also of a clock
        // that went back, starts the rhythm afresh; the tick itself says a
        // second passed.
        lastMs_ = started && elapsed >= 1000 ? lastMs_ + 1000 : nowMs;
        return 1;
    }
    const std::int64_t counted = std::min(elapsed / 1000, kLongestCountedSeconds);
    // Only whole seconds are counted; the rest of one is kept for the next
    // tick (a console shown between two ticks of its rest ticks at once, and
    // loses nothing). A jump beyond any count starts afresh.
    lastMs_ = counted < kLongestCountedSeconds ? lastMs_ + counted * 1000 : nowMs;
    return static_cast<int>(counted);
}

void RetryBackOff::checkEnded(bool ok) {
    failures_ = ok ? 0 : std::min(failures_ + 1, 30);
}

int RetryBackOff::waitSeconds(int intervalSeconds) const {
    if (failures_ == 0) {
        return intervalSeconds;
    }
    // 60 << 20 is far beyond any interval; the shift stays in range.
    const std::int64_t retry = static_cast<std::int64_t>(kFirstRetrySeconds)
                               << std::min(failures_ - 1, 20);
    return static_cast<int>(std::min<std::int64_t>(retry, intervalSeconds));
}

void EventDebounce::eventArrived(std::int64_t nowMs, bool checkRunning, bool networkBack) {
    if (checkRunning) {
        return;
    }
    if (!pending_) {
        pending_ = true;
        firstMs_ = nowMs;
        lastMs_ = nowMs;
    }
    // A recheck's quiet may end later than this event's.
    lastMs_ = std::max(lastMs_, nowMs);
    networkBack_ = networkBack_ || networkBack;
}

void EventDebounce::announced(std::int64_t nowMs) {
    eventArrived(nowMs, false, true);
    atOnce_ = true;
}

void EventDebounce::recheck(std::int64_t nowMs, std::int64_t waitMs) {
    const std::int64_t quietFrom = nowMs + std::max<std::int64_t>(0, waitMs - kQuietMs);
    if (!pending_) {
        pending_ = true;
        firstMs_ = nowMs;
        lastMs_ = quietFrom;
        return;
    }
    lastMs_ = std::max(lastMs_, quietFrom);
}

bool EventDebounce::checkDue(std::int64_t nowMs) const {
    return pending_ &&
           (atOnce_ || nowMs - lastMs_ >= kQuietMs || nowMs - firstMs_ >= kLongestWaitMs);
}

std::int64_t EventDebounce::dueMs() const {
    if (atOnce_) {
        return firstMs_;
    }
    return std::min(lastMs_ + kQuietMs, firstMs_ + kLongestWaitMs);
}

void EventDebounce::checkStarted() {
    pending_ = false;
    networkBack_ = false;
    atOnce_ = false;
}
