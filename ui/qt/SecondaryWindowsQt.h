#pragma once

#include <QPointer>

#include "app/FormConsole.h"
#include "app/Ports.h"
#include "ui/qt/About.h"
#include "ui/qt/FormHelp.h"
#include "ui/qt/FormLog.h"
#include "ui/qt/UrlOpener.h"

// The log, help and About windows of the running program. Each is created on
// first use; one destroyed by its close box is created anew on the next use.
class SecondaryWindowsQt : public SecondaryWindows {
  public:
    explicit SecondaryWindowsQt(const FormConsole* console = nullptr) : console_(console) {}
    ~SecondaryWindowsQt() override;
    SecondaryWindowsQt(const SecondaryWindowsQt&) = delete;
    SecondaryWindowsQt& operator=(const SecondaryWindowsQt&) = delete;

    void attach(const FormConsole* console) { console_ = console; }
    // Where the About window's links go; the desktop's handlers by default.
    // The opener must outlive the About window.
    void setUrlOpener(UrlOpener* opener) { opener_ = opener != nullptr ? opener : &desktop_; }

    void logInitText() override;
    void showLog() override;
    void toggleLog() override;
    void showHelp() override;
    void showAbout() override;
    void toggleAbout() override;
    void unloadAll() override;

    // The windows that exist now, or null.
    FormLog* logWindow() const { return log_; }
    FormHelp* helpWindow() const { return help_; }
    About* aboutWindow() const { return about_; }

  private:
    FormLog& log();
    FormHelp& help();
    About& about();

    const FormConsole* console_;
    DesktopUrlOpener desktop_;
    UrlOpener* opener_ = &desktop_;
    QPointer<FormLog> log_;
    QPointer<FormHelp> help_;
    QPointer<About> about_;
};
