// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/TrayRecord.h"

// The shell side of the tray: applies one message with the record.
class TrayShell {
  public:
    virtual ~TrayShell() = default;
    virtual void Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) = 0;
    // What the server holds, one line per address ("IPv6 2001:db8::1"), shown
    // in the tip under the record's text from the next NIM_MODIFY on: a
    // 39-character address does not fit in szTip.
    virtual void showPublished(const std::vector<std::string>& lines) { (void)lines; }
};
