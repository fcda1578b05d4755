// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "base/EventLoop.h"

// Qt's event loop drives the core's (base/EventLoop.h): one notifier on its
// descriptor, which is readable whenever a watch, a timer or posted work is
// due. What the core loop started before Qt existed goes on under it.
class EventLoopDriver {
  public:
    explicit EventLoopDriver(EventLoop& loop, QObject* parent = nullptr)
        : notifier_(loop.fd(), QSocketNotifier::Read, parent) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_,
                         [&loop] { loop.dispatch(); });
    }

  private:
    QSocketNotifier notifier_;
};
