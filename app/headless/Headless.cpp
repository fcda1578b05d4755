#include "app/headless/Headless.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>
#include <memory>

#include "app/CheckSchedule.h"
#include "app/FormConsole.h"
#include "app/ServiceModes.h"
#include "app/StopSignals.h"
#include "config/DataPlace.h"
#include "platform/DBusSystemEvents.h"
#include "platform/ThreadedInternet.h"

namespace {

// No window: nothing to show, draw or ask. The console stays "hidden", so
// nothing waits for an answer that no one could give.
class NoWindow : public WindowSystem {
  public:
    void showConsole() override {}
    void hideConsole() override {}
    bool consoleVisible() const override { return false; }
    void setConsoleNormal() override {}
    void bringConsoleToFront() override {}
    void focusConsole() override {}
    void setConsoleHeight(int) override {}
    void refreshConsole(const ConsoleControls&) override {}
    void beep() override {}
    void pumpEvents() override {}
    void setPointer(MousePointer) override {}
    bool askQuit() override { return true; }
    float twipsPerPixelX() const override { return 15; }
    void showPopupMenu() override {}
    void quitApplication() override { QCoreApplication::quit(); }
};

class NoSecondaryWindows : public SecondaryWindows {
  public:
    void logInitText(const LogView&) override {}
    void showLog(const LogView&) override {}
    void toggleLog(const LogView&) override {}
    void showHelp() override {}
    void showAbout() override {}
    void toggleAbout() override {}
    void unloadAll() override {}
};

// The stop signals (app/StopSignals.h, caught from the first line of main)
// reach the event loop as an ordinary event.
void RouteStopSignals(QObject* parent, std::function<void(int signal)> stop) {
    if (StopSignalFd() < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(StopSignalFd(), QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent,
                     [stop = std::move(stop)] { stop(DrainStopSignals()); });
}

// Runs the loop unless the work has already finished (a port that answers
// at once can end it before the loop starts).
int RunLoop(const bool& finished, const int& status) {
    if (!finished) {
        QCoreApplication::exec();
    }
    return status;
}

}  // namespace

int RunWithoutWindow(RunMode mode, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quorvel");

    std::string placeProblem;
    const ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &placeProblem);
    if (!placeProblem.empty()) {
        std::cerr << "quorvel: " << placeProblem << "; using " << where.directory << "\n";
    }

    // The desktop's own adapters: transfers on worker threads (the loop keeps
    // turning and a stop aborts them), system events from the system bus.
    ThreadedInternet internet(CurlBlockingTransfers());
    bool finished = false;
    int status = 0;
    auto finish = [&finished, &status](int result) {
        if (!finished) {
            finished = true;
            status = result;
            QCoreApplication::quit();
        }
    };
    // A stop ends the running transfers at once; every file is written whole
    // or not at all, so nothing is left to do but leave.
    RouteStopSignals(&app, [&internet, &finish, mode](int signal) {
        internet.abortAll();
        finish(mode == RunMode::Headless ? 0 : 128 + signal);
    });

    if (mode == RunMode::Check) {
        RunSelfCheck(
            where, internet, [](const std::string& line) { std::cout << line << std::endl; },
            [&finish](bool allPassed) { finish(allPassed ? 0 : 1); });
        return RunLoop(finished, status);
    }

    NoWindow window;
    NoSecondaryWindows windows;
    SystemClock clock;
    SystemBootClock bootClock;
    // Only the service lives long enough to hear of a wake or a network back.
    std::unique_ptr<DBusSystemEvents> systemEvents;
    if (mode == RunMode::Headless) {
        systemEvents = std::make_unique<DBusSystemEvents>();
    }
    FormConsole console(where, ConsolePorts{&window, &windows, nullptr, &internet, &clock, nullptr,
                                            systemEvents.get(), &bootClock});
    console.onLogEntry = [](const std::string& entry) {
        std::cerr << JournalLine(entry) << std::endl;
    };

    const SettingsJudgement judged = JudgeSettings(where);
    if (!judged.usable()) {
        if (!judged.fileFound) {
            console.LoadSettings();  // the first run's file, with placeholders to replace
            std::cerr << "quorvel: settings unusable: created the settings file " << judged.path
                      << "; set the check page and the FTP server in it\n";
        } else {
            std::cerr << "quorvel: settings unusable: " << judged.cause() << "\n";
        }
        return kOnceSettingsUnusable;
    }

    if (mode == RunMode::Once) {
        RunOnce(console, finish);
        return RunLoop(finished, status);
    }

    // The service: checking starts at once, whatever Auto start says, and the
    // one-second tick drives the interval as the console's timer does.
    std::cerr << "quorvel: files in " << where.directory << "\n";
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &app, [&console] {
        if (console.controls.Timer1Enabled) {
            console.Timer1_Timer();
        }
    });
    tick.start(1000);
    console.Load();
    if (console.controls.CommandStartCaption == "Start") {
        console.CommandStart_Click();
    }
    return RunLoop(finished, status);
}
