// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <string>

// Now, as local calendar time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::tm now() const = 0;
};

// The system clock.
class SystemClock : public Clock {
  public:
    std::tm now() const override;
};

// The user's short date (%x) and long time (%X) in the locale "".
std::string ShortDate(const std::tm& when);
std::string LongTime(const std::tm& when);
