// The service (--headless): the console's checks without any window, on
// QtCore's event loop and the platform adapters. This file is the entry of
// the service module (app/ModuleLoader.h); it maps no window, tray or
// widget library.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>

#include "app/CheckSchedule.h"
#include "app/CommandLine.h"
#include "app/EventLoop.h"
#include "app/FormConsole.h"
#include "app/ModuleLoader.h"
#include "app/ServiceModes.h"
#include "app/StopSignals.h"
#include "app/desktop/EventLoopDriver.h"
#include "config/DataPlace.h"
#include "config/InstanceLock.h"
#include "platform/NetlinkAddressEvents.h"
#include "platform/SystemBusEvents.h"
#include "platform/ThreadedInternet.h"

namespace {

// The stop signals (app/StopSignals.h, caught from the first line of main)
// reach the event loop as an ordinary event. A stop ends the running
// transfers at once; every file is written whole or not at all, and the
// service changes no setting, so nothing is left to do but leave.
void RouteStopSignals(QObject* parent, std::function<void()> stop) {
    if (StopSignalFd() < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(StopSignalFd(), QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [stop = std::move(stop)] {
        DrainStopSignals();
        stop();
    });
}

int RunService(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvel");

    std::string placeProblem;
    const ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &placeProblem);
    if (!placeProblem.empty()) {
        std::cerr << "quorvel: " << placeProblem << "; using " << where.directory << "\n";
    }

    // One run publishes into a directory: a second service, or the service
    // beside the desktop program, would take the other's pending upload.
    InstanceLock lock(where.directory);
    switch (lock.tryLock()) {
        case InstanceLock::State::Busy:
            std::cerr << "quorvel: another Quorvel already publishes from " << where.directory
                      << " (it holds " << lock.lockPath() << "); this service ends (exit status "
                      << kAnotherRunPublishes << ")" << std::endl;
            return kAnotherRunPublishes;
        case InstanceLock::State::Unavailable:
            std::cerr << "quorvel: " << lock.problem()
                      << "; another run in the same directory is not detected" << std::endl;
            break;
        case InstanceLock::State::Held:
            break;
    }

    // The desktop's own adapters: transfers on worker threads (the loop keeps
    // turning and a stop aborts them), the boot clock, the system bus's events,
    // the kernel's address events. The stop signals are routed before anything
    // may wait on a bus.
    EventLoop loop;
    EventLoopDriver driveLoop(loop);
    ThreadedInternet internet(loop, CurlBlockingTransfers());
    RouteStopSignals(&app, [&internet] {
        internet.abortAll();
        QCoreApplication::quit();
    });
    NoWindow window([] { QCoreApplication::quit(); });
    NoSecondaryWindows windows;
    SystemClock clock;
    SystemBootClock bootClock;
    SystemBusEvents systemEvents(loop);
    NetlinkAddressEvents addressEvents(loop);
    FormConsole console(where, ConsolePorts{&window, &windows, nullptr, &internet, &clock, nullptr,
                                            &systemEvents, &bootClock, &addressEvents});
    CopyLogToStream(console, std::cerr);
    if (std::optional<int> refused = RefuseUnusableSettings(console, std::cerr)) {
        return *refused;
    }

    // Checking starts at once, whatever Auto start says, and the one-second
    // tick drives the interval as the console's timer does.
    std::cerr << "quorvel: files in " << where.directory << std::endl;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&console] {
        if (console.controls.Timer1Enabled) {
            console.Timer1_Timer();
        }
    });
    tick.start(1000);
    console.Load();
    if (!console.checkingOn()) {
        console.CommandStart_Click();
    }
    return QCoreApplication::exec();
}

}  // namespace

QUORVEL_DEFINE_MODULE_STAMP(quorvel_service);

extern "C" __attribute__((visibility("default"))) int QuorvelServiceMain(int mode, int argc,
                                                                         char** argv) {
    if (static_cast<RunMode>(mode) != RunMode::Headless) {
        std::cerr << "quorvel: the service module runs --headless only\n";
        return kUsageExitStatus;
    }
    return RunService(argc, argv);
}
