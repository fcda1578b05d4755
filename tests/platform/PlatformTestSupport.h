#pragma once

// Shared set-up of the tests of the Qt adapters without widgets.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

inline void EnsureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_platform";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives until the process ends
    }
}

// Runs the event loop until condition holds or timeoutMs has passed.
inline bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// Runs the event loop for about ms milliseconds.
inline void RunEventsFor(int ms) {
    RunEventsUntil([] { return false; }, ms);
}
