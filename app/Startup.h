// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "app/CheckSchedule.h"
#include "app/FormConsole.h"
#include "base/EventLoop.h"
#include "base/TextOut.h"
#include "config/ProgramPaths.h"
#include "ports/Clock.h"
#include "ports/InternetPort.h"
#include "ports/SystemEvents.h"
#include "ports/TickTimer.h"
#include "ports/TransferWorker.h"
#include "ports/UploadPort.h"

// What every front end does before its console runs, in one place.

// The running program's files placed (config/DataPlace.h). When they cannot
// go where they belong, err is told why and where they go instead.
ProgramLocation PlaceFiles(TextOut err);

// The stop signals (app/StopSignals.h, caught from the first line of main) on
// loop: onStop(signal) runs there as an ordinary event, once per burst of
// signals. Nothing is routed when the signals could not be caught.
void RouteStopSignals(EventLoop& loop, std::function<void(int signal)> onStop);

// The console's ticks on loop's boot-clock timer.
class LoopTickTimer : public TickTimer {
  public:
    explicit LoopTickTimer(EventLoop& loop) : loop_(loop) {}
    ~LoopTickTimer() override { stopTicks(); }
    LoopTickTimer(const LoopTickTimer&) = delete;
    LoopTickTimer& operator=(const LoopTickTimer&) = delete;
    void tickAfter(std::int64_t delayMs, std::function<void()> tick) override;
    void stopTicks() override;

  private:
    EventLoop& loop_;
    EventLoop::Id timer_ = 0;
};

// The ports a console takes from the system. The clocks are the system's;
// the internet port and the two sources of system events are the mode's
// (none by default), so each mode sets them in one place: SystemPorts() for
// the desktop and the service, program/OneShot for --once.
struct StandardPorts {
    SystemClock clock;
    SystemBootClock bootClock;
    std::unique_ptr<InternetPort> internet;
    // The uploads and the publication targets' worker: the internet port's
    // object too, so one abort ends every transfer (useTransfers).
    UploadPort* uploads = nullptr;
    TransferWorker* worker = nullptr;
    std::unique_ptr<SystemEvents> systemEvents = std::make_unique<NoSystemEvents>();
    std::unique_ptr<SystemEvents> addressEvents = std::make_unique<NoSystemEvents>();
    // The console's own ticks, where a loop runs them (none: the front end
    // ticks, or nothing does).
    std::unique_ptr<TickTimer> ticks;

    // Sets internet, uploads and worker to the one object that runs them all.
    template <typename Transfers>
    void useTransfers(std::unique_ptr<Transfers> transfers) {
        uploads = transfers.get();
        worker = transfers.get();
        internet = std::move(transfers);
    }

    // The console's ports: these, with the front end's windows and tray (none
    // without a desktop).
    ConsolePorts console(WindowSystem* window, SecondaryWindows* windows,
                         TrayShell* tray = nullptr) const;
};

// The desktop's and the service's ports, on loop: transfers on worker
// threads (the loop keeps turning while a peer hangs, and abortAll ends them
// at once), the system bus's events (sleep, network) and the kernel's address
// events. Defined beside the service (program/SystemPorts.cpp), in the
// executable, whose adapters the desktop module takes.
std::unique_ptr<StandardPorts> SystemPorts(EventLoop& loop);
// The same in two steps, for the desktop, whose first check starts before the
// system bus is joined: the internet port and the ticks, then the sources of system
// events.
std::unique_ptr<StandardPorts> InternetPorts(EventLoop& loop);
void AddSystemEvents(StandardPorts& ports, EventLoop& loop);
