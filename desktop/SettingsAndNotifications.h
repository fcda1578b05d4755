// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

#include "app/CheckNotifications.h"
#include "base/TextOut.h"
#include "config/ConnectionSettings.h"
#include "desktop/OffThread.h"
#include "desktop/SettingsWindow.h"

class ConsoleWindow;
class FormConsole;
class TrayAdapter;

// What puts the user in control, beside the console's own windows: the
// settings window ("Settings..." in Options and the tray pop-up), the
// Notifications choice and what it sends, and the welcome of a first run.
class SettingsAndNotifications : public QObject {
    Q_OBJECT
  public:
    // The console's check outcomes go to notifier while Notifications is on.
    SettingsAndNotifications(FormConsole& console, ConsoleWindow& window, TrayAdapter& tray,
                             Notifier& notifier, QObject* parent = nullptr);
    ~SettingsAndNotifications() override;

    // Runs after the console's Load: takes the Notifications choice and the
    // address already published; while the settings are not the user's yet
    // (the first-run placeholders, or no check page and no FTP host at all),
    // opens the settings window, says so in the tray tip and names the
    // settings file on err; the OK that makes them the user's shows the
    // console.
    void afterLoad(TextOut err);

    // Opens the settings window filled from the settings file (or brings it
    // in front when it is open).
    void openSettings();

    // Created on first use; null before.
    SettingsWindow* settingsWindow() const { return settings_.get(); }
    CheckNotifications& notifications() { return notifications_; }

  private:
    SettingsWriteOutcome save(const SettingsWindow::Chosen& chosen);
    void afterSave();
    void notifyChosen();
    void setNotConfiguredTip(bool notConfigured);

    FormConsole& console_;
    ConsoleWindow& window_;
    TrayAdapter& tray_;
    CheckNotifications notifications_;
    // The settings window's keyring calls, off the GUI thread.
    OffThread keyringCalls_{this};
    // The sections' tests where no worker of the console runs them.
    OffThread sectionTests_{this};
    std::unique_ptr<SettingsWindow> settings_;
    bool notConfiguredTip_ = false;
    bool welcomePending_ = false;  // a first run whose settings are not saved yet
};
