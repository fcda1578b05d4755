#pragma once

#include "app/CommandLine.h"

// The front end without a window: --headless (the service), --once and
// --check. It runs on QtCore's event loop with the platform adapters and maps
// no window, tray or widget library. Returns the exit status.
int RunWithoutWindow(RunMode mode, int argc, char** argv);
