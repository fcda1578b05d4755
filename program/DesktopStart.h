// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "app/FormConsole.h"
#include "app/StandInPorts.h"
#include "base/EventLoop.h"
#include "config/ProgramPaths.h"

class SingleInstance;

// The desktop program starts in two halves, so its first check does not wait
// for the window library. The executable (no Qt) claims the program
// directory, builds the console on stand-in ports (app/StandInPorts.h) and
// loads the settings, which starts the check of an Auto start on the internet
// port's worker; the single-instance socket comes up beside it. Then it loads
// the desktop module, whose entry gets this record: it attaches the window,
// the tray, the notifier and the system events to the console that already
// runs, and Qt's loop drives the core's from then on.
struct DesktopLaunch {
    int argc;
    char** argv;
    const ProgramLocation& where;
    EventLoop& loop;
    SingleInstance& instance;
    FormConsole& console;
    ConsoleStandIns& standIns;
    // The addresses as Load left them (IPActu, the IPv6 one of Both): what
    // the notifications take as known, as they did when they came right
    // after Load, whatever the check found since.
    std::string addressAfterLoad;
    std::string address6AfterLoad;
};

// The desktop module's entry: extern "C" int QuorvelDesktopMain(DesktopLaunch&).
using DesktopEntry = int (*)(DesktopLaunch& launch);

// The desktop program, from the executable; its exit status. A desktop
// module that cannot be loaded is said on standard error (naming its path);
// a check already running then goes on to its end, and the status is 1.
int RunDesktop(int argc, char** argv);
