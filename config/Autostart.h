// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The "Start at login" entry: a desktop entry in the user's autostart
// directory that the session starts at each login. It starts the desktop
// program; whether checking begins at once is the separate Auto start setting.

// <config home>/autostart/quorvel.desktop
std::string AutostartEntryPath(const std::string& configHome);

// The entry's text for the executable at the given absolute path: it starts
// that executable, and names it in TryExec so that the session ignores the
// entry once the executable is gone. Empty when
// the path cannot be written safely as a command line (not absolute, or with a
// control character): no entry is better than one that runs something else.
std::string AutostartEntryText(const std::string& executable);

// True when the entry exists (the check mark of the menu item).
bool AutostartEntryPresent(const std::string& configHome);

// Writes the entry (replacing it whole), creating the autostart directory when
// missing. False with a one-line cause that says what to fix.
bool WriteAutostartEntry(const std::string& configHome, const std::string& executable,
                         std::string* cause);

// Removes the entry; an entry already gone counts as removed.
bool RemoveAutostartEntry(const std::string& configHome, std::string* cause);
