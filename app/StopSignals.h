// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signals that stop the program, caught from the first line of main.
//
// SIGTERM, SIGINT and SIGHUP (the terminal went away) each write one byte into
// a socket pair; the front end's event loop reads StopSignalFd() and shuts
// down in order, saving the settings. A signal that arrives while the front
// end is still starting waits there instead of killing the program unsaved.
// SIGPIPE and SIGXFSZ get a handler that does nothing: a closed connection or
// a file size limit then shows as a failed write, which the program handles.
// (Handlers, unlike an ignored disposition, do not pass on to the programs it
// starts, such as the browser.)
void CatchStopSignals();

// The end a front end watches for stop signals; -1 when none could be made
// (the signals then keep their default action).
int StopSignalFd();

// Reads the bytes waiting at StopSignalFd(), so its watcher fires once per
// burst of signals. The number of the last signal read (0: none).
int DrainStopSignals();
