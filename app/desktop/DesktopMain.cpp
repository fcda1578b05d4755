// The desktop program: builds the console logic on the Qt windows, the tray,
// the internet layer and the clock, connects the windows' signals to its
// handlers, then runs the event loop. This file is the entry of the desktop
// module (app/ModuleLoader.h), which the executable loads only for the
// desktop; the executable's own entry is app/main.cpp.

#include <QApplication>
#include <QSystemTrayIcon>
#include <iostream>

#include "app/CheckSchedule.h"
#include "app/EventLoop.h"
#include "app/FormConsole.h"
#include "app/ModuleLoader.h"
#include "app/Startup.h"
#include "app/desktop/ConsoleWindow.h"
#include "app/desktop/ConsoleWiring.h"
#include "app/desktop/EventLoopDriver.h"
#include "app/desktop/UserControl.h"
#include "platform/BusConnection.h"
#include "platform/BusNotifier.h"
#include "platform/SingleInstance.h"
#include "ui/qt/SecondaryWindowsQt.h"
#include "ui/qt/TrayAdapter.h"

QUORVEL_DEFINE_MODULE_STAMP(quorvel_desktop);

extern "C" __attribute__((visibility("default"))) int QuorvelDesktopMain(int argc, char** argv) {
    // The application object is never destroyed: its end would load the font
    // configuration anew only to drop it, once everything is saved. The
    // executable ends the process when this returns (app/main.cpp).
    QApplication& app = *new QApplication(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayPicture(kIconIdle));

    const ProgramLocation where = PlaceFiles(std::cerr);
    // The core's event loop, driven by Qt's: the stop signals and the adapters
    // on descriptors run on it, and the transfers' results come back through
    // it.
    EventLoop loop;
    EventLoopDriver driveLoop(loop);
    // One program per directory: a second start shows the first one's console.
    SingleInstance instance(loop, where.directory);
    switch (instance.claim()) {
        case SingleInstance::Role::Second:
            std::cerr << "Quorvel already runs from " << where.directory
                      << "; its console is shown.\n";
            return 0;
        case SingleInstance::Role::WithoutConsole:
            // Two programs publishing into one directory would take each
            // other's pending upload.
            std::cerr << "Quorvel already runs from " << where.directory
                      << " without a window (the service, or a one-shot check); stop it to use "
                         "the desktop program there.\n";
            return 0;
        case SingleInstance::Role::First:
            break;
    }
    // The windows and the tray stay live while a peer is slow (app/Startup.h).
    const std::unique_ptr<StandardPorts> ports = SystemPorts(loop);
    ConsoleWindow window;
    SecondaryWindowsQt windows(where);
    TrayAdapter tray;
    FormConsole console(where, ports->console(&window, &windows, &tray));
    WireConsoleWindow(console, window);
    WireTray(console, tray, window);
    // Notifications through the desktop's service, or the tray balloon.
    BusNotifier notifier(loop, SessionBusAddress(), [&tray](const Notification& n) {
        tray.showBalloon(QString::fromUtf8(n.title), QString::fromUtf8(n.body));
    });
    // A locked keyring asks for its password through the desktop's own prompt.
    console.keyringUnlock = KeyringUnlock::Prompt;
    UserControl control(console, window, tray, notifier);
    instance.onShowRequested([&console] { console.mPopRestore_Click(); });

    // Without a tray the console could not be reached once hidden. A platform
    // without a screen (offscreen, minimal) has no one to reach it either: there
    // the settings decide as usual.
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == "offscreen" || platform == "minimal";
    console.trayAvailable = headless || QSystemTrayIcon::isSystemTrayAvailable();
    if (!console.trayAvailable) {
        std::cerr << "Quorvel: no system tray found; the console stays on the desktop and "
                     "minimises instead of hiding.\n";
    }
    window.setTrayAvailable(console.trayAvailable);

    // A stop signal shuts down as an ordinary event, without a question: a
    // service manager cannot answer one. A check under way is aborted, not
    // waited for.
    RouteStopSignals(loop, [&console](int) { console.endSession(); });
    // The desktop session ends: save and leave without asking.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&console](QSessionManager&) { console.endSession(); });

    console.Load();
    if (!console.unloaded()) {
        control.afterLoad(std::cerr);
    }
    if (console.unloaded()) {
        return 0;
    }
    int status = QApplication::exec();
    if (!console.unloaded()) {
        console.Unload();
    }
    return status;
}
