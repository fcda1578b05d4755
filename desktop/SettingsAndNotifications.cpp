// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SettingsAndNotifications.h"

#include <sys/stat.h>

#include <cstdio>
#include <ostream>

#include <QCoreApplication>

#include "app/FirstRun.h"
#include "app/FormConsole.h"
#include "base/FileIO.h"
#include "config/ModuleINI.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/SettingsWindow.h"
#include "desktop/TrayAdapter.h"

namespace {

// The settings window edits the connection; the file's other blocks (a
// [DNS update] or [Dyndns2] server) still count for "configured".
Settings WithConnection(Settings whole, const ConnectionSettings& connection) {
    whole.connection = connection;
    return whole;
}

}  // namespace

SettingsAndNotifications::SettingsAndNotifications(FormConsole& console, ConsoleWindow& window,
                                                   TrayAdapter& tray, Notifier& notifier,
                                                   QObject* parent)
    : QObject(parent), console_(console), window_(window), tray_(tray), notifications_(notifier) {
    console_.setObserver(&notifications_);
    connect(&window_, &ConsoleWindow::commandChosen, this, [this](ConsoleCommand command) {
        if (command == ConsoleCommand::Settings || command == ConsoleCommand::PopSettings) {
            openSettings();
        } else if (command == ConsoleCommand::MenuNotify) {
            notifyChosen();
        }
    });
}

SettingsAndNotifications::~SettingsAndNotifications() {
    console_.setObserver(nullptr);
}

void SettingsAndNotifications::afterLoad(std::ostream& err) {
    // On unless the user turned it off.
    const bool notify = !console_.settings.notify.no();
    notifications_.setEnabled(notify);
    window_.setNotifyChecked(notify);
    notifications_.setKnownAddress(IPActu);
    notifications_.setKnownAddress(console_.ipv6Address(), true);

    // The load's reading, or the file the first run wrote.
    const Settings settings =
        console_.settings.fileFound ? console_.settings : ReadSettings(console_.location());
    // A file that cannot be read is no first run: the console said why.
    if (console_.unloaded() || !console_.settings.fileProblem.empty() ||
        !NotConfiguredYet(settings)) {
        return;
    }
    err << NotConfiguredMessage(settings.connection, console_.location().configPath()) << "\n";
    setNotConfiguredTip(true);
    welcomePending_ = true;
    openSettings();
}

void SettingsAndNotifications::openSettings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(
            console_.internet(), console_.uploads(),
            [this](const ConnectionSettings& s) { return save(s); });
        connect(settings_.get(), &SettingsWindow::saved, this,
                &SettingsAndNotifications::afterSave);
        settings_->setKeyringJobs([this](std::function<SettingsWindow::KeyringResult()> work,
                                         std::function<void(SettingsWindow::KeyringResult)> done) {
            keyringCalls_.run(std::move(work), std::move(done));
        });
    }
    if (!settings_->isVisible()) {
        settings_->setValues(ReadConnectionSettings(console_.location()), FirstRunPlaceholders());
    }
    settings_->setLoginPlace(console_.location(), console_.keyringUnlock);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

SettingsWriteOutcome SettingsAndNotifications::save(const ConnectionSettings& settings) {
    SettingsWriteOutcome outcome = WriteConnectionSettings(console_.location(), settings);
    if (outcome.ok) {
        // The file keeps the mode it has; say so when others may read the
        // password in it.
        struct stat info {};
        const std::string path = console_.location().configPath();
        if (!settings.passwordInKeyring() && ::stat(path.c_str(), &info) == 0 &&
            (info.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            WarnOnce("config-mode " + path, "the settings file " + path +
                                                " holds the FTP password and " +
                                                "other users may read it (mode " + mode +
                                                "); chmod 600 it to keep it yours");
        }
        // In use at once: the next fetch and upload take them.
        console_.useConnectionSettings(settings);
        setNotConfiguredTip(NotConfiguredYet(WithConnection(console_.settings, settings)));
    }
    return outcome;
}

void SettingsAndNotifications::afterSave() {
    // The first run's OK shows the console, with Start ready: what comes next
    // is in sight, and nothing is sent before the user says so.
    if (welcomePending_ &&
        !NotConfiguredYet(WithConnection(console_.settings, settings_->values()))) {
        welcomePending_ = false;
        console_.mPopRestore_Click();
    }
}

void SettingsAndNotifications::notifyChosen() {
    const bool notify = window_.notifyChecked();
    notifications_.setEnabled(notify);
    console_.settings.notify = YesNo::Of(notify);
    if (!EcrireINI(console_.location(), "Settings", "Notify", console_.settings.notify.word())) {
        WarnOnce("config-write", "cannot write the settings file " +
                                     console_.location().configPath() +
                                     "; the settings stay as they are in memory");
    }
}

void SettingsAndNotifications::setNotConfiguredTip(bool notConfigured) {
    if (notConfigured == notConfiguredTip_) {
        return;
    }
    notConfiguredTip_ = notConfigured;
    // Only the stopped console's tip: a running one shows its last test.
    if (console_.checkingOn()) {
        return;
    }
    // The tip's first line is the stopped state's own, in every language.
    FillTip(TrayIcon, notConfigured ? "Quorvel - OFF\r\n" +
                                          QCoreApplication::translate(
                                              "UserControl", "Quorvel is not configured yet")
                                              .toStdString()
                                    : std::string("Quorvel - OFF"));
    tray_.Shell_NotifyIcon(NIM_MODIFY, TrayIcon);
}
