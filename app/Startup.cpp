// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"

#include <sys/epoll.h>

#include <string>

#include "app/StopSignals.h"
#include "config/DataPlace.h"

// Prepares what a console needs before it runs: its files placed, stop signals delivered as loop
// events, delayed ticks and a set of ports. Signals and ticks both reach their callbacks from the
// event loop. Most ports are lent as pointers into StandardPorts, which must outlive their use.
ProgramLocation PlaceFiles(TextOut err) {
    std::string problem;
    ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &problem);
    if (!problem.empty()) {
        err << "quorvel: " << problem << "; using " << where.directory << "\n";
    }
    return where;
}

void RouteStopSignals(EventLoop& loop, std::function<void(int signal)> onStop) {
    if (StopSignalFd() < 0) {
        return;
    }
    loop.watch(StopSignalFd(), EPOLLIN, [onStop = std::move(onStop)](std::uint32_t) {
        if (const int signal = DrainStopSignals(); signal != 0) {
            onStop(signal);
        }
    });
}

void LoopTickTimer::tickAfter(std::int64_t delayMs, std::function<void()> tick) {
    stopTicks();
    timer_ = loop_.after(EventLoop::Milliseconds(delayMs), [this, tick = std::move(tick)] {
        // The id is cleared before tick() because tick may call tickAfter again. Clearing it
        // afterwards would lose the new timer's id, and stopTicks could no longer cancel it.
        timer_ = 0;
        tick();
    });
}

void LoopTickTimer::stopTicks() {
    if (timer_ != 0) {
        loop_.cancel(timer_);
        timer_ = 0;
    }
}

ConsolePorts StandardPorts::console(WindowSystem* window, SecondaryWindows* windows,
                                    TrayShell* tray) const {
    return ConsolePorts{window,
                        windows,
                        tray,
                        internet.get(),
                        &clock,
                        nullptr,
                        systemEvents.get(),
                        &bootClock,
                        addressEvents.get(),
                        ticks.get(),
                        uploads,
                        worker};
}
