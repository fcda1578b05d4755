// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// Where the program's files lie (the settings, the address file, the log:
// beside the executable or in the user's config directory, config/DataPlace.h)
// and the executable's file name without its extension.
struct ProgramLocation {
    std::string directory;
    std::string baseName;
    // Where the executable lies, when that is not directory.
    std::string programDirectory = {};

    // A file beside the program.
    std::string file(std::string_view name) const;
    std::string configPath() const;   // "<base>.cfg"
    std::string logPath() const;      // "<base> Log.txt"
    std::string addressPath() const;  // "IP_Actu.php"
    // "IP_Actu.pending": present while the address file holds an address
    // whose upload has not succeeded yet.
    std::string pendingPath() const;
    // "Readme.txt" beside the program, or the installed one (LocateReadme).
    std::string readmePath() const;
};

// Joins a directory and a file name with the platform's separator.
std::string JoinPath(std::string_view directory, std::string_view name);

// The real path of the running executable, split into directory and stem.
ProgramLocation LocateRunningProgram();
