#pragma once

#include "app/CommandLine.h"

// --once and --check without any Qt: libcurl's transfers run on one worker
// thread under an abort switch while the main thread waits for the end or a
// stop signal (app/StopSignals.h). A stop aborts the transfer under way;
// nothing after it runs (an aborted fetch logs nothing, an aborted upload
// stays pending) and the status is 128 + the signal's number.
// With verbose, --once prints every log entry, not only changes and failures.
int RunOneShot(RunMode mode, bool verbose = false);
