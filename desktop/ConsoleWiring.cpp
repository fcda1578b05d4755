// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/ConsoleWiring.h"

#include "app/FormConsole.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/TrayAdapter.h"
#include "desktop/WindowSupport.h"

namespace {

// Connects signals of the console window and the tray icon to the console's handlers. The window's
// commands pass through the switch in Handle, which makes one console call or none; its other
// signals, and the tray's message code, go straight from a lambda to a handler. The lambdas hold
// plain pointers and nothing here owns an object, so the console, and the WindowSystem given to
// WireTray, must outlive the sender's last signal.
void Handle(FormConsole& console, ConsoleCommand command) {
    switch (command) {
        case ConsoleCommand::LabelIp:
            console.LabelIp_Click();
            break;
        case ConsoleCommand::LabelLast:
            console.LabelLast_Click();
            break;
        case ConsoleCommand::Frame3:
            console.Frame3_Click();
            break;
        case ConsoleCommand::Start:
            console.CommandStart_Click();
            break;
        case ConsoleCommand::MenuAutostart:
            console.MenuAutostart_Click();
            break;
        case ConsoleCommand::MenuSaveLog:
            console.MenuSaveLog_Click();
            break;
        case ConsoleCommand::MenuStartAtLogin:
            console.MenuStartAtLogin_Click();
            break;
        case ConsoleCommand::Log:
            console.menuLog_Click();
            break;
        case ConsoleCommand::Help:
            console.Menuhelp_Click();
            break;
        case ConsoleCommand::About:
            console.menuabout_Click();
            break;
        case ConsoleCommand::PopRestore:
            console.mPopRestore_Click();
            break;
        case ConsoleCommand::PopHide:
            console.mpopcache_Click();
            break;
        case ConsoleCommand::PopLog:
            console.mpopLog_Click();
            break;
        case ConsoleCommand::PopAbout:
            console.mpopabout_Click();
            break;
        case ConsoleCommand::PopExit:
            console.mPopExit_Click();
            break;
        // Two commands share this call, so a change to the check reaches both.
        case ConsoleCommand::CheckNow:
        case ConsoleCommand::PopCheckNow:
            console.checkNow();
            break;
        // The switch has no default, so listing the commands that do nothing here lets the
        // compiler's switch warning point out an enumerator added later.
        case ConsoleCommand::MenuNotify:
        case ConsoleCommand::Settings:
        case ConsoleCommand::PopSettings:
            break;  // not the console's: SettingsAndNotifications handles them
    }
}

}  // namespace

void WireConsoleWindow(FormConsole& console, ConsoleWindow& window) {
    FormConsole* c = &console;
    // The window is sender and context object in one, so Qt drops these connections when the
    // window is destroyed.
    QObject::connect(&window, &ConsoleWindow::commandChosen, &window,
                     [c](ConsoleCommand command) { Handle(*c, command); });
    QObject::connect(&window, &ConsoleWindow::intervalChosen, &window,
                     [c](int minutes) { c->timing_Click(minutes); });
    QObject::connect(&window, &ConsoleWindow::ticked, &window, [c] { c->Timer1_Timer(); });
    QObject::connect(
        &window, &ConsoleWindow::mouseMoved, &window,
        [c](int button, int shift, float x, float y) { c->Form_MouseMove(button, shift, x, y); });
    QObject::connect(&window, &ConsoleWindow::closeRequested, &window,
                     [c] { c->closeRequested(); });
    QObject::connect(&window, &ConsoleWindow::stateChanged, &window,
                     [c](int state) { c->Form_Resize(state); });
    QObject::connect(&window, &ConsoleWindow::moved, &window,
                     [c](float left, float top) { c->windowMoved(left, top); });
}

void WireTray(FormConsole& console, TrayAdapter& tray, const WindowSystem& window) {
    FormConsole* c = &console;
    const WindowSystem* w = &window;
    // The scale is read when a code arrives, not when the connection is made, so a later change of
    // twipsPerPixelX() is followed.
    QObject::connect(&tray, &TrayAdapter::messageCode, &tray, [c, w](int code) {
        // The X argument alone carries the message; button, shift and Y are zero.
        c->Form_MouseMove(0, 0, PixelsToTwips(code, w->twipsPerPixelX()), 0);
    });
}
