// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's window half: the entry of the desktop module
// (app/ModuleLoader.h), which the executable loads once it has started the
// console (program/DesktopStart.h). It builds the Qt windows, the tray and the
// notifier, attaches them to that console, connects the windows' signals to
// its handlers, then runs Qt's event loop, which drives the core's.

#include <QApplication>
#include <QSystemTrayIcon>
#include <clocale>

#include "app/FormConsole.h"
#include "app/ModuleLoader.h"
#include "base/TextOut.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/ConsoleWiring.h"
#include "desktop/EventLoopDriver.h"
#include "desktop/SecondaryWindowsQt.h"
#include "desktop/SettingsAndNotifications.h"
#include "desktop/Translations.h"
#include "desktop/TrayAdapter.h"
#include "platform/BusConnection.h"
#include "platform/BusNotifier.h"
#include "program/DesktopStart.h"

QUORVEL_DEFINE_MODULE_STAMP(quorvel_desktop);

extern "C" __attribute__((visibility("default"))) int QuorvelDesktopMain(DesktopLaunch& launch) {
    // The application object is never destroyed: its end would load the font
    // configuration anew only to drop it, once everything is saved. The
    // executable ends the process when this returns (program/main.cpp).
    QApplication& app = *new QApplication(launch.argc, launch.argv);
    // Qt took the user's locale for the C library; its messages (strerror's,
    // inside the causes the state file keeps) stay English, as in the service.
    std::setlocale(LC_MESSAGES, "C");
    QApplication::setApplicationName("Quorvel");
    InstallTranslations(app);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayPicture(kIconIdle));
    FormConsole& console = launch.console;
    ConsoleStandIns& standIns = launch.standIns;
    // From here on Qt's loop drives the core's, where the check that runs
    // posts its answers and the adapters on descriptors run.
    EventLoopDriver driveLoop(launch.loop);
    // The check goes on while the windows are built: an answer that came
    // meanwhile is taken at once (the stand-ins keep what it shows).
    launch.loop.dispatch();

    ConsoleWindow window;
    SecondaryWindowsQt windows(launch.where);
    TrayAdapter tray;
    launch.loop.dispatch();
    // Without a tray the console could not be reached once hidden. A platform
    // without a screen (offscreen, minimal) has no one to reach it either: there
    // the settings decide as usual.
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == "offscreen" || platform == "minimal";
    const bool trayAvailable = headless || QSystemTrayIcon::isSystemTrayAvailable();
    if (!trayAvailable) {
        TextOut(stderr) << NoSystemTrayMessage().toStdString() << '\n';
    }
    window.setTrayAvailable(trayAvailable);
    // The console has run since the settings were loaded: the window and the
    // tray take over what it showed so far.
    standIns.window.attach(window);
    standIns.windows.attach(windows);
    standIns.tray.attach(tray);
    console.trayFound(trayAvailable);
    WireConsoleWindow(console, window);
    WireTray(console, tray, window);
    // Notifications through the desktop's service, or the tray balloon.
    BusNotifier notifier(launch.loop, SessionBusAddress(), [&tray](const Notification& n) {
        tray.showBalloon(QString::fromUtf8(n.title), QString::fromUtf8(n.body));
    });
    SettingsAndNotifications control(console, window, tray, notifier);

    // The desktop session ends: save and leave without asking.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&console](QSessionManager&) { console.endSession(); });

    if (!console.unloaded()) {
        control.afterLoad(stderr);
        control.notifications().setKnownAddress(launch.addressAfterLoad);
        control.notifications().setKnownAddress(launch.address6AfterLoad, true);
    }
    // What the check found before the notifier was there is told now.
    standIns.observer.attach(control.notifications());
    if (console.unloaded()) {
        return 0;
    }
    int status = QApplication::exec();
    if (!console.unloaded()) {
        console.Unload();
    }
    return status;
}
