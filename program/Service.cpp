// SPDX-License-Identifier: GPL-3.0-or-later
// The service (--headless): the console's checks without any window, on the
// core's event loop (base/EventLoop.h) and the platform adapters in plain C++.
// It is part of the executable and maps no Qt library at all.
#include "program/Service.h"

#include <clocale>
#include <memory>

#include "app/CheckSchedule.h"
#include "app/FormConsole.h"
#include "app/RunOnChange.h"
#include "app/ServiceModes.h"
#include "app/Startup.h"
#include "app/StateFile.h"
#include "app/StatusCommand.h"
#include "base/Catalogue.h"
#include "base/EventLoop.h"
#include "base/Language.h"
#include "base/TextOut.h"
#include "config/InstanceLock.h"
#include "platform/ServiceNotify.h"

int RunService() {
    TakeUserLocaleKeepingSystemMessagesEnglish();

    const ProgramLocation where = PlaceFiles(stderr);

    // One run publishes into a directory: a second service, or the service
    // beside the desktop program, would take the other's pending upload.
    InstanceLock lock(where.directory);
    switch (lock.tryLock()) {
        case InstanceLock::State::Busy:
            TextOut(stderr) << "quorvel: "
                            << TrArgs(
                                   "another Quorvel already publishes from %1 (it holds %2); this "
                                   "service ends (exit status %3)",
                                   {where.directory, lock.lockPath(),
                                    std::to_string(kAnotherRunPublishes)})
                            << kEndLine;
            return kAnotherRunPublishes;
        case InstanceLock::State::Unavailable:
            TextOut(stderr) << "quorvel: "
                            << TrArgs("%1; another run in the same directory is not detected",
                                      {lock.problem()})
                            << kEndLine;
            break;
        case InstanceLock::State::Held:
            if (!lock.fallbackNote().empty()) {
                TextOut(stderr) << "quorvel: " << lock.fallbackNote() << kEndLine;
            }
            break;
    }

    EventLoop loop;
    if (!loop.ok()) {
        TextOut(stderr) << "quorvel: " << TrArgs("%1; the service cannot run", {loop.problem()})
                        << kEndLine;
        return 1;
    }
    // The stop signals are watched before anything else joins the loop. A
    // stop ends the running transfers at once; every file is written whole or
    // not at all, and the service changes no setting, so nothing is left to
    // do but leave.
    std::unique_ptr<StandardPorts> ports;
    // The service manager hears of the start, each check and the stop.
    ServiceNotify notify(loop);
    RouteStopSignals(loop, [&ports, &loop, &notify](int) {
        notify.stopping();
        if (ports) {
            ports->internet->abortAll();
        }
        loop.quit(0);
    });
    // The desktop's own adapters (app/Startup.h).
    ports = SystemPorts(loop);
    NoWindow window([&loop] { loop.quit(0); });
    NoSecondaryWindows windows;
    StateRecorder recorder("headless");
    ChangeProgram changeProgram(loop, where.directory);
    FormConsole console(where, ports->console(&window, &windows));
    CopyLogToStream(console, stderr);
    if (std::optional<int> refused = RefuseUnusableSettings(console, stderr)) {
        return *refused;
    }

    // Checking starts at once, whatever Auto start says; the console times
    // its ticks on the loop's boot clock (StandardPorts::ticks).
    TextOut(stderr) << "quorvel: " << TrArgs("files in %1", {where.directory}) << kEndLine;
    recorder.attach(console);
    RunProgramOnChange(console, recorder, changeProgram);
    recorder.onRecorded = [&notify](const RunState& state) {
        notify.status(ServiceStatusLine(state));
    };
    console.Load();
    if (!console.checkingOn()) {
        console.CommandStart_Click();
    }
    // The first check is on its way.
    notify.ready();
    notify.startWatchdog();
    return loop.run();
}
