#pragma once

#include "app/FormConsole.h"
#include "app/Ports.h"

// The log, help and About windows of the running program.
class SecondaryWindowsQt : public SecondaryWindows {
  public:
    explicit SecondaryWindowsQt(const FormConsole* console = nullptr) : console_(console) {}
    void attach(const FormConsole* console) { console_ = console; }

    void logInitText() override {}
    void showLog() override {}
    void toggleLog() override {}
    void showHelp() override {}
    void showAbout() override {}
    void toggleAbout() override {}
    void unloadAll() override {}

  private:
    const FormConsole* console_;
};
