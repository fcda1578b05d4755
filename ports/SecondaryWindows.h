// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// What the log window shows: the whole log file when Save Log is on,
// otherwise the in-memory log.
struct LogView {
    bool fromFile = false;
    std::string_view memory;  // valid for the call it is passed to
};

// The log, help and About windows, created on first use.
class SecondaryWindows {
  public:
    virtual ~SecondaryWindows() = default;
    // InitText of the log window. A window not built yet only keeps the view for
    // its first show: nothing is read or built while it stays hidden.
    virtual void logInitText(const LogView& log) = 0;
    virtual void showLog(const LogView& log) = 0;
    virtual void toggleLog(const LogView& log) = 0;
    virtual void showHelp() = 0;
    virtual void showAbout() = 0;
    virtual void toggleAbout() = 0;
    // Unloads the About, log and help windows, in this order.
    virtual void unloadAll() = 0;
};
