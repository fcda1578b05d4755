// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// A desktop notification: a title and one or two lines of body text, plain
// text (the adapter escapes what the desktop would read as markup).
struct Notification {
    std::string title;
    std::string body;
};

// Shows notifications on the desktop. notify returns at once: a desktop that
// is slow, busy or absent never holds up a check.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const Notification& notification) = 0;
};
