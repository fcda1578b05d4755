// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// A clock that keeps counting while the machine sleeps (CLOCK_BOOTTIME), so
// an interval that passed during sleep is seen as passed at wake.
class BootClock {
  public:
    virtual ~BootClock() = default;
    virtual std::int64_t bootMilliseconds() const = 0;
};

class SystemBootClock : public BootClock {
  public:
    std::int64_t bootMilliseconds() const override;
};
