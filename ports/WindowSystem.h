// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ports/ConsoleControls.h"

// The console's window and the rest of the window system, as the console
// logic reaches them. Every port of the console is a header in this folder;
// the program implements them (the desktop with Qt), the tests with fakes.

enum class MousePointer { Default, Hourglass };

// The console window and the rest of the window system.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    virtual void showConsole() = 0;
    virtual void hideConsole() = 0;
    virtual bool consoleVisible() const = 0;
    // Window state normal (not minimised).
    virtual void setConsoleNormal() = 0;
    // Brings the console in front (the tray and Restore ask for this).
    virtual void bringConsoleToFront() = 0;
    // Gives the console the input focus within the program, without pulling it
    // in front of another program.
    virtual void focusConsole() = 0;
    // Sets the console's outer height in twips.
    virtual void setConsoleHeight(int twips) = 0;
    // The console's control state changed: draw it.
    virtual void refreshConsole(const ConsoleControls& controls) = 0;
    virtual void beep() = 0;
    // One pass of the message pump.
    virtual void pumpEvents() = 0;
    virtual void setPointer(MousePointer pointer) = 0;
    // "Quit Quorvel ?" with Yes and No; true for Yes.
    virtual bool askQuit() = 0;
    // Twips per pixel of the screen, horizontally (15 at 96 DPI).
    virtual float twipsPerPixelX() const = 0;
    // Opens the tray pop-up menu at the mouse pointer.
    virtual void showPopupMenu() = 0;
    // Ends the program's event loop after the shut-down has run.
    virtual void quitApplication() = 0;
};
