// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/FormConsole.h"
#include "base/TextOut.h"
#include "config/Settings.h"
#include "net/AddressSource.h"
#include "ports/TransferWorker.h"

// The modes without a window, as plain logic on the console and the ports:
// the one-shot check (--once), the self-check (--check), and the journal line
// of a log entry (--headless). The event loop around them is in
// program/ (Service.cpp, OneShot.cpp).

// The window ports of a front end without a window: nothing to show, draw or
// ask, and the console stays "hidden", so nothing waits for an answer that no
// one could give. quit ends the front end's loop.
class NoWindow : public WindowSystem {
  public:
    explicit NoWindow(std::function<void()> quit = {}) : quit_(std::move(quit)) {}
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
    void quitApplication() override {
        if (quit_) {
            quit_();
        }
    }

  private:
    std::function<void()> quit_;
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

// Exit statuses of --once, for cron and timers.
inline constexpr int kOncePublishedOrUnchanged = 0;
inline constexpr int kOnceCheckPageFailed = 1;
inline constexpr int kOnceUploadFailed = 2;
inline constexpr int kOnceSettingsUnusable = 3;
// Another run publishes into the same directory (the desktop program, the
// service, another --once) and held its lock for longer than --once waits;
// also the service's status when it finds that lock taken.
inline constexpr int kAnotherRunPublishes = 4;
// How long --once waits for another run's lock before it gives up.
inline constexpr int kOnceLockWaitSeconds = 15;

// A log entry (its two lines) as one line for standard error and the
// journal; control characters, which could forge lines or move a terminal's
// cursor, show as '?'.
std::string JournalLine(std::string_view entry);

// Whether the settings file can serve a check, part by part.
struct SettingsJudgement {
    std::string path;  // the settings file
    bool fileFound = false;
    std::string pageProblem;  // why the check page cannot be fetched, "" when it can
    std::string ftpProblem;   // why the FTP server cannot be used, "" when it can
    // [FTP] names a server (no placeholder): the FTP file is published and
    // --check logs in to it.
    bool ftpTarget = false;
    // Why the second check page, when one is set, cannot be fetched.
    std::string secondPageProblem;
    // Why the address source or the IPv6 suffix cannot serve, "" when they can.
    std::string sourceProblem;
    // The file as read (once) for the judgement.
    Settings settings;

    bool usable() const {
        return fileFound && pageProblem.empty() && ftpProblem.empty() &&
               secondPageProblem.empty() && sourceProblem.empty();
    }
    // The first problem, one line that says what to fix.
    std::string cause() const;
};

SettingsJudgement JudgeSettings(const ProgramLocation& where);

// For --once and --headless: kOnceSettingsUnusable after saying on err what to
// fix, when the console's settings cannot serve a check (a missing file is
// created with the first run's placeholders, as the desktop does); nothing
// when they can, and the console's load then takes the judgement's reading.
std::optional<int> RefuseUnusableSettings(FormConsole& console, TextOut err);

// Copies each event's log entry of the console to err, one line each. Without
// everyEntry (--once for cron), only what changed or failed: no "Start : "
// entry of a check that found the address as it was.
void CopyLogToStream(FormConsole& console, TextOut err, bool everyEntry = true);

// The exit status of --once for a console whose check has ended.
int OnceStatus(const FormConsole& console);

// --once on a console whose settings were judged usable: loads it and runs
// one Start check (fetch, compare, publish a change or a pending upload);
// done gets the exit status when the check has ended.
void RunOnce(FormConsole& console, std::function<void(int status)> done);

// --check: the settings, the address source where one is set, a fetch of the check page (and of the
// second check page, when one is set, judged as a check would judge a change), a log-in to the FTP
// server with a change to its directory (nothing stored). say gets one verdict line per step, with
// its cause; done gets true when every step passed. With [HTTP] Address source, the source's
// verdict comes first (from the source makeSource gives), and the check page's says whether it
// agrees; with [HTTP] IPv6 suffix, the address it makes has a verdict of its own. With
// [DNS update], a verdict of its check (a signed update that changes nothing), run on
// worker; with [Dyndns2], the dyndns2 server's TLS last (the log-in only an update proves).
void RunSelfCheck(const ProgramLocation& where, InternetPort& internet, UploadPort& uploads,
                  std::function<void(const std::string& line)> say,
                  std::function<void(bool allPassed)> done,
                  const std::function<std::shared_ptr<AddressSource>(SourceKind kind)>& makeSource =
                      MakeAddressSource,
                  TransferWorker* worker = nullptr);
