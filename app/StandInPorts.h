// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ports/CheckObserver.h"
#include "ports/SecondaryWindows.h"
#include "ports/SystemEvents.h"
#include "ports/TrayShell.h"
#include "ports/WindowSystem.h"
#include "ui/ModuleIconTray.h"

// The ports a console starts with before the window library is loaded, so the
// first check can begin at once. Each stand-in keeps, in order, the calls the
// real port would have had; attach() gives them to the real port and from
// then on forwards every call. The real window, tray and notifier thus end up
// in exactly the state of a console built on them, only later.
//
// Before attach the window answers from what it was told (shown or hidden),
// asks nothing (no one can click before there is a window) and pumps nothing.

// The calls one port owes to the real one until it is there; then each call
// goes straight to it.
template <typename Port>
class LaterPort {
  public:
    using Call = std::function<void(Port&)>;
    template <typename F>
    void call(F&& f) {
        if (real_ != nullptr) {
            f(*real_);
        } else {
            owed_.emplace_back(std::forward<F>(f));
        }
    }
    // The last owed call gives way to this one (a drawing that replaces the
    // one before it).
    template <typename F>
    void replaceLast(F&& f) {
        if (real_ == nullptr && !owed_.empty()) {
            owed_.pop_back();
        }
        call(std::forward<F>(f));
    }
    void forget() { owed_.clear(); }
    void attach(Port& real) {
        // A call may lead to another (the port reacts to what it is told):
        // that one is owed too, and paid in its turn.
        for (std::size_t i = 0; i < owed_.size(); ++i) {
            Call owed = std::move(owed_[i]);
            owed(real);
        }
        owed_.clear();
        real_ = &real;
    }
    Port* real() const { return real_; }

  private:
    Port* real_ = nullptr;
    std::vector<Call> owed_;
};

class StandInWindow : public WindowSystem {
  public:
    void attach(WindowSystem& real);
    bool attached() const { return port_.real() != nullptr; }
    // quitApplication came before the window did (a stop signal during the
    // first check): the program ends without showing one.
    bool quitAsked() const { return quitAsked_; }

    void showConsole() override;
    void hideConsole() override;
    bool consoleVisible() const override;
    void setConsoleNormal() override;
    void bringConsoleToFront() override;
    void focusConsole() override;
    void setConsoleHeight(int twips) override;
    void refreshConsole(const ConsoleControls& controls) override;
    void beep() override;
    void pumpEvents() override;
    void setPointer(MousePointer pointer) override;
    bool askQuit() override;
    float twipsPerPixelX() const override;
    void showPopupMenu() override;
    void quitApplication() override;

  private:
    template <typename F>
    void forward(F&& f) {
        lastIsDrawing_ = false;
        port_.call(std::forward<F>(f));
    }
    LaterPort<WindowSystem> port_;
    bool visible_ = false;
    bool quitAsked_ = false;
    // The last call owed is a drawing: a later one replaces it, since only
    // the last state drawn before the window exists can be seen.
    bool lastIsDrawing_ = false;
};

class StandInSecondaryWindows : public SecondaryWindows {
  public:
    void attach(SecondaryWindows& real);

    void logInitText(const LogView& log) override;
    void showLog(const LogView& log) override;
    void toggleLog(const LogView& log) override;
    void showHelp() override;
    void showAbout() override;
    void toggleAbout() override;
    void unloadAll() override;

  private:
    // The view's text lives only for the call: an owed call keeps a copy.
    void forward(void (SecondaryWindows::*call)(const LogView&), const LogView& log);
    LaterPort<SecondaryWindows> port_;
};

class StandInTray : public TrayShell {
  public:
    void attach(TrayShell& real);

    void Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) override;
    void showPublished(const std::vector<std::string>& lines) override;

  private:
    LaterPort<TrayShell> port_;
};

// What the checks found before the notifier was there; told to it, in order,
// at attach.
class StandInObserver : public CheckObserver {
  public:
    void attach(CheckObserver& real);

    void fetchFailed(const std::string& cause) override;
    void addressConfirmed(const std::string& address) override;
    void addressPublished(const std::string& address) override;
    void uploadFailed(const std::string& address, const std::string& cause) override;
    void partStarted(bool ipv6Part) override;
    void targetStarted(const std::string& target) override;

  private:
    LaterPort<CheckObserver> port_;
};

// A source of system events that comes up after the console's Load (the
// buses are joined beside the first check): the handler Load subscribed goes
// to it at attach.
class StandInSystemEvents : public SystemEvents {
  public:
    void attach(SystemEvents& real);
    void subscribe(Handler handler) override;
    void addressChecked(const std::string& ipv4) override;

  private:
    LaterPort<SystemEvents> port_;
};

// The stand-ins of one console.
struct ConsoleStandIns {
    StandInWindow window;
    StandInSecondaryWindows windows;
    StandInTray tray;
    StandInObserver observer;
    StandInSystemEvents systemEvents;
    StandInSystemEvents addressEvents;
};
