// The service (--headless): the console's checks without any window, on
// QtCore's event loop and the platform adapters. This file is the entry of
// the service module (app/ModuleLoader.h); it maps no window, tray or
// widget library.
#include <QCoreApplication>
#include <QTimer>
#include <iostream>

#include "app/CheckSchedule.h"
#include "app/CommandLine.h"
#include "app/EventLoop.h"
#include "app/FormConsole.h"
#include "app/ModuleLoader.h"
#include "app/ServiceModes.h"
#include "app/Startup.h"
#include "app/desktop/EventLoopDriver.h"
#include "config/InstanceLock.h"

namespace {

int RunService(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvel");

    const ProgramLocation where = PlaceFiles(std::cerr);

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

    // The stop signals are routed before anything may wait on a bus. A stop
    // ends the running transfers at once; every file is written whole or not
    // at all, and the service changes no setting, so nothing is left to do but
    // leave.
    EventLoop loop;
    EventLoopDriver driveLoop(loop);
    std::unique_ptr<StandardPorts> ports;
    RouteStopSignals(loop, [&ports](int) {
        if (ports) {
            ports->internet->abortAll();
        }
        QCoreApplication::quit();
    });
    // The desktop's own adapters (app/Startup.h).
    ports = SystemPorts(loop);
    NoWindow window([] { QCoreApplication::quit(); });
    NoSecondaryWindows windows;
    FormConsole console(where, ports->console(&window, &windows));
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
