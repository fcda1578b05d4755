#pragma once

// The desktop front end (console window, tray, the Qt Widgets library) is a
// module carried inside the executable and loaded only when the desktop is
// started, so the other modes never map a widget library.

// Name of the module's entry point: int QuorvelDesktopMain(int argc, char** argv).
inline constexpr const char* kDesktopEntryName = "QuorvelDesktopMain";
using DesktopEntry = int (*)(int argc, char** argv);

// Loads the module and runs the desktop program; its exit status. When the
// module cannot be loaded, says why on standard error and returns 1.
int RunDesktopModule(int argc, char** argv);
