// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

#include "app/StateFile.h"
#include "base/TextOut.h"
#include "config/ProgramPaths.h"

// quorvel --status: how the run of this program directory stands, from its
// lock and its state file. It takes no lock, writes nothing and never waits.

// Exit statuses of --status.
inline constexpr int kStatusRunsFine = 0;
inline constexpr int kStatusRunsFailing = 1;
inline constexpr int kStatusNothingRuns = 2;
inline constexpr int kStatusSettingsUnusable = 3;

// The process that holds the directory's lock (quorvel.lock, or its
// fallback in the runtime directory), read from the kernel's list of locks
// without taking it; 0 when no one holds it. Where that list cannot be read,
// a lock probe that is released at once: the holder is then -1 (one runs, its
// process unknown).
pid_t LockHolder(const std::string& directory);

// The summary, in a person's words, and its exit status.
int ReportStatus(const ProgramLocation& where, TextOut out);
// The same for the running program's files (found as every mode finds them,
// without creating anything).
int RunStatus(TextOut out);

// The service manager's STATUS= line after a check: "203.0.113.7 published
// 12:03; next check 13:03", or the failure's cause in short.
std::string ServiceStatusLine(const RunState& state);

// Local "12:03" of when.
std::string ClockTime(std::time_t when);
