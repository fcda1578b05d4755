// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SettingsAndNotifications.h"

#include <sys/stat.h>

#include <cstdio>

#include <QCoreApplication>

#include "app/FirstRun.h"
#include "app/FormConsole.h"
#include "base/FileIO.h"
#include "config/DnsUpdateSettings.h"
#include "config/Dyndns2Settings.h"
#include "config/ModuleINI.h"
#include "config/Settings.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/SettingsWindow.h"
#include "desktop/TrayAdapter.h"
#include "ports/TransferWorker.h"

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

void SettingsAndNotifications::afterLoad(TextOut err) {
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
            SettingsWindow::WholeSaver(
                [this](const SettingsWindow::Chosen& chosen) { return save(chosen); }));
        connect(settings_.get(), &SettingsWindow::saved, this,
                &SettingsAndNotifications::afterSave);
        settings_->setKeyringJobs([this](std::function<SettingsWindow::KeyringResult()> work,
                                         std::function<void(SettingsWindow::KeyringResult)> done) {
            keyringCalls_.run(std::move(work), std::move(done));
        });
        // The sections' tests on the worker of the console's other targets,
        // under its abort switch, when the internet port is that worker.
        settings_->setTestRunner(
            [this](std::function<UploadResult()> work, std::function<void(UploadResult)> done) {
                if (auto* worker = dynamic_cast<TransferWorker*>(&console_.internet())) {
                    worker->startTransfer(std::move(work), std::move(done));
                } else {
                    sectionTests_.run(std::move(work), std::move(done));
                }
            });
    }
    if (!settings_->isVisible()) {
        const Settings read = ReadSettings(console_.location());
        settings_->setValues(read.connection, FirstRunPlaceholders());
        settings_->setPublicationValues(read.dnsUpdate, read.dyndns2);
    }
    settings_->setLoginPlace(console_.location(), console_.keyringUnlock);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

SettingsWriteOutcome SettingsAndNotifications::save(const SettingsWindow::Chosen& chosen) {
    const ProgramLocation& where = console_.location();
    const ConnectionSettings& settings = chosen.connection;
    // The DNS blocks go in the same replacement of the file as the rest.
    ProfileChanges blocks;
    SettingsWriteOutcome outcome = DnsUpdateChanges(where, chosen.dnsUpdate, blocks);
    if (outcome.ok) {
        outcome = Dyndns2Changes(where, chosen.dyndns2, blocks);
    }
    if (outcome.ok) {
        outcome = WriteConnectionSettings(where, settings, blocks);
    }
    if (outcome.ok) {
        // The file keeps the mode it has; say so when others may read a
        // secret in it.
        const char* secret =
            !settings.passwordInKeyring() ? "the FTP password"
            : !chosen.dnsUpdate.secretInKeyring() && !chosen.dnsUpdate.keySecret.empty()
                ? "the DNS update's key secret"
            : !chosen.dyndns2.passwordInKeyring() && !chosen.dyndns2.password.empty()
                ? "the dyndns2 password"
                : nullptr;
        struct stat info {};
        const std::string path = where.configPath();
        if (secret != nullptr && ::stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            WarnOnce("config-mode " + path, "the settings file " + path + " holds " + secret +
                                                " and " + "other users may read it (mode " + mode +
                                                "); chmod 600 it to keep it yours");
        }
        // In use at once: the next fetch and publication take them.
        console_.useConnectionSettings(settings);
        const Settings written = ReadSettings(where);
        console_.settings.dnsUpdate = written.dnsUpdate;
        console_.settings.dyndns2 = written.dyndns2;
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
