// Builds the console logic on the Qt windows, the tray, the internet layer and
// the clock, connects the windows' signals to its handlers, then runs the
// event loop.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <csignal>
#include <iostream>

#include "app/CommandLine.h"
#include "app/FormConsole.h"
#include "app/qt/ConsoleWindow.h"
#include "app/qt/ConsoleWiring.h"
#include "net/InternetPort.h"
#include "ui/qt/SecondaryWindowsQt.h"
#include "ui/qt/TrayAdapter.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// Runs before anything else: a stop signal that arrives while Qt starts
// waits in the socket pair until the event loop reads it, instead of killing
// the program with its settings unsaved. SIGHUP (the terminal went away) stops
// in the same order as SIGTERM and SIGINT. SIGPIPE and SIGXFSZ are ignored: a
// closed connection or a file size limit then shows as a failed write, which
// the program handles, instead of ending it.
void CatchStopSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    // A flood of signals must never block the handler on a full socket.
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(stop, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The stop signals reach the event loop through the socket pair, so the
// shut-down runs as an ordinary event, without a question: a service manager
// cannot answer one.
void RouteStopSignals(FormConsole& console, QObject* parent) {
    if (signalPipe[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [&console] {
        char bytes[64];
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], bytes, sizeof bytes);
        console.endSession();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The process holds the FTP password: no core dump, and no other process
    // of the same user may read its memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    CatchStopSignals();
    if (std::optional<int> status =
            AnswerAtOnce(ParseCommandLine(argc, argv), std::cout, std::cerr)) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(TrayPicture(kIconIdle));

    const ProgramLocation where = LocateRunningProgram();
    SystemClock clock;
    CurlInternet internet;
    ConsoleWindow window;
    SecondaryWindowsQt windows(where);
    TrayAdapter tray;
    FormConsole console(where, ConsolePorts{&window, &windows, &tray, &internet, &clock});
    WireConsoleWindow(console, window);
    WireTray(console, tray, window);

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

    RouteStopSignals(console, &app);
    // The desktop session ends: save and leave without asking.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&console](QSessionManager&) { console.endSession(); });

    console.Load();
    if (console.unloaded()) {
        return 0;
    }
    int status = QApplication::exec();
    if (!console.unloaded()) {
        console.Unload();
    }
    return status;
}
