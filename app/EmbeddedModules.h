#pragma once

#include "app/CommandLine.h"

// The executable links no Qt at all. What needs Qt comes from two shared
// modules it carries inside itself and loads from memory only when asked:
//
//   service  the QtCore-level adapters (platform/) and the front end without a
//            window (--headless): QtCore, QtDBus, QtNetwork
//   desktop  the console window, the tray and the secondary windows: Qt
//            Widgets and Gui; it takes the adapters from the service module
//
// So --once and --check map no Qt library, --headless no window library, and
// the program is still one file.

// Entry points: int QuorvelServiceMain(int mode, int argc, char** argv) and
// int QuorvelDesktopMain(int argc, char** argv).
inline constexpr const char* kServiceEntryName = "QuorvelServiceMain";
inline constexpr const char* kDesktopEntryName = "QuorvelDesktopMain";
using ServiceEntry = int (*)(int mode, int argc, char** argv);
using DesktopEntry = int (*)(int argc, char** argv);

// Load the modules and run the front end; its exit status. When a module
// cannot be loaded, each says why on standard error and returns 1.
int RunServiceModule(RunMode mode, int argc, char** argv);
int RunDesktopModule(int argc, char** argv);
