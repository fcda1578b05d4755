// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "app/CommandLine.h"

class TransferAbort;

// --once and --check without any Qt: libcurl's transfers run on one worker
// thread under an abort switch while the main thread waits for the end or a
// stop signal (app/StopSignals.h). A stop aborts the transfer under way;
// nothing after it runs (an aborted fetch logs nothing, an aborted upload
// stays pending) and the status is 128 + the signal's number.
// With verbose, --once prints every log entry, not only changes and failures.
int RunOneShot(RunMode mode, bool verbose = false);

// Runs work on a worker thread under an abort switch while this thread waits
// for its end or a stop signal, which throws the switch; work's status, or
// 128 + the signal's number after a stop.
int RunStoppable(const std::function<int(const TransferAbort& abort)>& work);
