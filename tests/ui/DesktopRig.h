// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop's console window and what puts the user in control (the
// settings window, the notifications), on offscreen, with fakes behind the
// other ports; each test wires and loads it as it needs.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "WindowsTestSupport.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/SettingsAndNotifications.h"
#include "desktop/TrayAdapter.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

// The tray as the adapter draws it: its tip and the balloons shown.
struct TrayRecorder : TraySurface {
    QString tip;
    std::vector<std::string> balloons;
    void setPicture(std::uint32_t) override {}
    void setTip(const QString& text) override { tip = text; }
    void setShown(bool) override {}
    void onActivated(ActivationHandler) override {}
    void showBalloon(const QString& title, const QString& text) override {
        balloons.push_back((title + ": " + text).toStdString());
    }
};

struct RecordingNotifier : Notifier {
    std::vector<std::string> sent;
    void notify(const Notification& n) override { sent.push_back(n.title + ": " + n.body); }
};

// The application before any window.
struct AppFirst {
    AppFirst() { EnsureApplication(); }
};

struct DesktopRig : AppFirst {
    TempDir dir;
    ConsoleWindow window;
    FakeSecondaryWindows windows;
    TrayRecorder* surface = new TrayRecorder;
    TrayAdapter tray{std::unique_ptr<TraySurface>(surface)};
    FakeInternet internet;
    FixedClock clock;
    RecordingNotifier notifier;
    FormConsole console{ProgramLocation{dir.path(), "quorvel"}, ConsolePorts{.window = &window,
                                                                             .windows = &windows,
                                                                             .tray = &tray,
                                                                             .internet = &internet,
                                                                             .clock = &clock,
                                                                             .uploads = &internet,
                                                                             .worker = &internet}};
    SettingsAndNotifications control{console, window, tray, notifier};
    std::ostringstream err;

    std::string config() const { return ReadFileOrEmpty(dir.file("quorvel.cfg")); }
};
