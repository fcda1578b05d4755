#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "app/ConsoleControls.h"
#include "ui/SecondaryWindows.h"

// The narrow interfaces through which the console logic reaches the outside
// world. The program implements them with Qt; tests implement them with fakes.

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

// The console's Timer1 where the console times its own ticks: one wake-up on
// the boot clock (time asleep counts, so a tick due during sleep comes at
// wake), at the moment the console names. A console at rest then sleeps until
// its next check or event instead of ticking every second.
class TickTimer {
  public:
    virtual ~TickTimer() = default;
    // Runs tick once, after delayMs; replaces the tick asked for before.
    virtual void tickAfter(std::int64_t delayMs, std::function<void()> tick) = 0;
    // No tick until the next tickAfter.
    virtual void stopTicks() = 0;
};

// Now, as local calendar time.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::tm now() const = 0;
};

// The system clock.
class SystemClock : public Clock {
  public:
    std::tm now() const override;
};

// The user's short date (%x) and long time (%X) in the locale "".
std::string ShortDate(const std::tm& when);
std::string LongTime(const std::tm& when);
