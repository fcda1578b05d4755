// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <optional>
#include <string>
#include <utility>

#include "config/ProgramPaths.h"
#include "desktop/About.h"
#include "desktop/FormHelp.h"
#include "desktop/FormLog.h"
#include "desktop/UrlOpener.h"
#include "ports/SecondaryWindows.h"

// The log, help and About windows of the running program. Each is created on
// first use; one destroyed by its close box is created anew on the next use.
// The log window is created when it is first shown: until then the text it
// would hold is kept, so a log never shown costs no widget and no timer.
class SecondaryWindowsQt : public SecondaryWindows {
  public:
    // The log file and the read-me lie in where.
    explicit SecondaryWindowsQt(ProgramLocation where) : where_(std::move(where)) {}
    ~SecondaryWindowsQt() override;
    SecondaryWindowsQt(const SecondaryWindowsQt&) = delete;
    SecondaryWindowsQt& operator=(const SecondaryWindowsQt&) = delete;

    // Where the About window's links go; the desktop's handlers by default.
    // The opener must outlive the About window.
    void setUrlOpener(UrlOpener* opener) { opener_ = opener != nullptr ? opener : &desktop_; }

    void logInitText(const LogView& view) override;
    void showLog(const LogView& view) override;
    void toggleLog(const LogView& view) override;
    void showHelp() override;
    void showAbout() override;
    void toggleAbout() override;
    void unloadAll() override;

    // The windows that exist now, or null.
    FormLog* logWindow() const { return log_; }
    FormHelp* helpWindow() const { return help_; }
    About* aboutWindow() const { return about_; }

  private:
    FormLog& log(const LogView& view);
    FormHelp& help();
    About& about();

    ProgramLocation where_;
    DesktopUrlOpener desktop_;
    UrlOpener* opener_ = &desktop_;
    QPointer<FormLog> log_;
    // The source the last InitText named for a log window that does not
    // exist yet.
    struct PendingLog {
        bool fromFile = false;
        std::string memory;
    };
    std::optional<PendingLog> pendingLog_;
    QPointer<FormHelp> help_;
    QPointer<About> about_;
};
