// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StandInPorts.h"

// ---------------------------------------------------------------------------
// The window

void StandInWindow::attach(WindowSystem& real) {
    port_.attach(real);
}

void StandInWindow::showConsole() {
    // Set at once, while the call itself may only be queued, so that consoleVisible answers
    // correctly right after this returns.
    visible_ = true;
    forward([](WindowSystem& w) { w.showConsole(); });
}

void StandInWindow::hideConsole() {
    visible_ = false;
    forward([](WindowSystem& w) { w.hideConsole(); });
}

bool StandInWindow::consoleVisible() const {
    // After attach only the real window is asked: visible_ follows just the show and hide calls
    // made through this object.
    return attached() ? port_.real()->consoleVisible() : visible_;
}

void StandInWindow::setConsoleNormal() {
    forward([](WindowSystem& w) { w.setConsoleNormal(); });
}

void StandInWindow::bringConsoleToFront() {
    forward([](WindowSystem& w) { w.bringConsoleToFront(); });
}

void StandInWindow::focusConsole() {
    forward([](WindowSystem& w) { w.focusConsole(); });
}

void StandInWindow::setConsoleHeight(int twips) {
    forward([twips](WindowSystem& w) { w.setConsoleHeight(twips); });
}

void StandInWindow::refreshConsole(const ConsoleControls& controls) {
    // Captured by value, because the drawing may run at attach, long after the caller's controls
    // are gone.
    auto draw = [controls](WindowSystem& w) { w.refreshConsole(controls); };
    // Replacing is right only when the last owed call is itself a drawing. Refresh, refresh leaves
    // one owed call, the second. Refresh, beep, refresh leaves three, since forward cleared the
    // flag at the beep; without that the beep would be dropped in place of the old drawing.
    if (lastIsDrawing_) {
        port_.replaceLast(std::move(draw));
    } else {
        port_.call(std::move(draw));
    }
    // Once attached, drawings are no longer queued, so there is none to replace.
    lastIsDrawing_ = !attached();
}

void StandInWindow::beep() {
    forward([](WindowSystem& w) { w.beep(); });
}

void StandInWindow::pumpEvents() {
    // Nothing to pump before the window library is there.
    if (attached()) {
        port_.real()->pumpEvents();
    }
}

void StandInWindow::setPointer(MousePointer pointer) {
    forward([pointer](WindowSystem& w) { w.setPointer(pointer); });
}

bool StandInWindow::askQuit() {
    // Only the window's own commands ask, and there is no window yet.
    return attached() ? port_.real()->askQuit() : true;
}

float StandInWindow::twipsPerPixelX() const {
    constexpr float kTwipsPerPixelAt96Dpi = 15.0f;
    // A twip is 1/1440 inch, so at 96 pixels per inch one pixel is 1440 / 96 = 15 twips.
    return attached() ? port_.real()->twipsPerPixelX() : kTwipsPerPixelAt96Dpi;
}

void StandInWindow::showPopupMenu() {
    // Dropped rather than owed before attach, so no menu pops up late. Nothing joins the queue, so
    // lastIsDrawing_ keeps its value.
    if (attached()) {
        port_.real()->showPopupMenu();
    }
}

void StandInWindow::quitApplication() {
    if (attached()) {
        port_.real()->quitApplication();
        return;
    }
    // Only remembered, not queued: attach does not replay it, so the owner has to ask quitAsked().
    quitAsked_ = true;
}

// ---------------------------------------------------------------------------
// The secondary windows

void StandInSecondaryWindows::attach(SecondaryWindows& real) {
    port_.attach(real);
}

void StandInSecondaryWindows::forward(void (SecondaryWindows::*call)(const LogView&),
                                      const LogView& log) {
    // With the real port there, the view is passed on as it is, with no copy of the text.
    if (port_.real() != nullptr) {
        (port_.real()->*call)(log);
        return;
    }
    // The closure owns the text as a string and builds a new LogView over it when it runs, so the
    // view stays valid for the whole call.
    port_.call(
        [call, fromFile = log.fromFile, memory = std::string(log.memory)](SecondaryWindows& w) {
            (w.*call)(LogView{fromFile, memory});
        });
}

void StandInSecondaryWindows::logInitText(const LogView& log) {
    forward(&SecondaryWindows::logInitText, log);
}

void StandInSecondaryWindows::showLog(const LogView& log) {
    forward(&SecondaryWindows::showLog, log);
}

void StandInSecondaryWindows::toggleLog(const LogView& log) {
    forward(&SecondaryWindows::toggleLog, log);
}

void StandInSecondaryWindows::showHelp() {
    port_.call([](SecondaryWindows& w) { w.showHelp(); });
}

void StandInSecondaryWindows::showAbout() {
    port_.call([](SecondaryWindows& w) { w.showAbout(); });
}

void StandInSecondaryWindows::toggleAbout() {
    port_.call([](SecondaryWindows& w) { w.toggleAbout(); });
}

void StandInSecondaryWindows::unloadAll() {
    if (port_.real() != nullptr) {
        port_.real()->unloadAll();
        return;
    }
    // Nothing was built: nothing is owed.
    port_.forget();
}

// ---------------------------------------------------------------------------
// The tray

void StandInTray::attach(TrayShell& real) {
    port_.attach(real);
}

void StandInTray::Shell_NotifyIcon(std::uint32_t message, const NOTIFYICONDATA& record) {
    // Each message is kept, with its own copy of the record, and none is merged: an icon has to be
    // added before a later message can change or delete it.
    port_.call([message, record](TrayShell& t) { t.Shell_NotifyIcon(message, record); });
}

void StandInTray::showPublished(const std::vector<std::string>& lines) {
    port_.call([lines](TrayShell& t) { t.showPublished(lines); });
}

// ---------------------------------------------------------------------------
// The observer

void StandInObserver::attach(CheckObserver& real) {
    port_.attach(real);
}

void StandInObserver::fetchFailed(const std::string& cause) {
    port_.call([cause](CheckObserver& o) { o.fetchFailed(cause); });
}

void StandInObserver::addressConfirmed(const std::string& address) {
    port_.call([address](CheckObserver& o) { o.addressConfirmed(address); });
}

void StandInObserver::addressPublished(const std::string& address) {
    port_.call([address](CheckObserver& o) { o.addressPublished(address); });
}

void StandInObserver::uploadFailed(const std::string& address, const std::string& cause) {
    port_.call([address, cause](CheckObserver& o) { o.uploadFailed(address, cause); });
}

void StandInObserver::partStarted(bool ipv6Part) {
    port_.call([ipv6Part](CheckObserver& o) { o.partStarted(ipv6Part); });
}

void StandInObserver::targetStarted(const std::string& target) {
    port_.call([target](CheckObserver& o) { o.targetStarted(target); });
}

// ---------------------------------------------------------------------------
// The system events

void StandInSystemEvents::attach(SystemEvents& real) {
    port_.attach(real);
}

void StandInSystemEvents::subscribe(Handler handler) {
    // Until attach the handler only waits in the queue and is not called. The closure keeps its
    // own handler and hands it to subscribe when it runs.
    port_.call([handler = std::move(handler)](SystemEvents& s) { s.subscribe(handler); });
}

void StandInSystemEvents::addressChecked(const std::string& ipv4) {
    port_.call([ipv4](SystemEvents& s) { s.addressChecked(ipv4); });
}
