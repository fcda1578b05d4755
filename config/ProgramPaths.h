#pragma once

#include <string>
#include <string_view>

// Where the program's files lie: the directory of the running executable and
// the executable's file name without its extension.
struct ProgramLocation {
    std::string directory;
    std::string baseName;

    // A file beside the program.
    std::string file(std::string_view name) const;
    std::string configPath() const;   // "<base>.cfg"
    std::string logPath() const;      // "<base> Log.txt"
    std::string addressPath() const;  // "IP_Actu.php"
    // "IP_Actu.pending": present while the address file holds an address
    // whose upload has not succeeded yet.
    std::string pendingPath() const;
    std::string readmePath() const;  // "Readme.txt"
};

// Joins a directory and a file name with the platform's separator.
std::string JoinPath(std::string_view directory, std::string_view name);

// The real path of the running executable, split into directory and stem.
ProgramLocation LocateRunningProgram();
