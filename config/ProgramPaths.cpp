// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ProgramPaths.h"

#include <unistd.h>

#include <cstdlib>

#include "base/PathText.h"
#include "config/DataPlace.h"

// Builds the paths of the program's files by joining fixed names, or names made from baseName,
// onto a location's directory. LocateRunningProgram supplies that location from the running
// executable.
std::string JoinPath(std::string_view directory, std::string_view name) {
    return PathJoin(directory, name);
}

std::string ProgramLocation::file(std::string_view name) const {
    return JoinPath(directory, name);
}
std::string ProgramLocation::configPath() const {
    return file(baseName + ".cfg");
}
std::string ProgramLocation::logPath() const {
    return file(baseName + " Log.txt");
}
std::string ProgramLocation::addressPath() const {
    return file("IP_Actu.php");
}
std::string ProgramLocation::pendingPath() const {
    return file("IP_Actu.pending");
}
std::string ProgramLocation::readmePath() const {
    // An empty programDirectory means the executable lies in directory itself.
    return LocateReadme(programDirectory.empty() ? directory : programDirectory);
}

ProgramLocation LocateRunningProgram() {
    std::string exe;
    // With a null buffer realpath allocates the result, so it is freed once copied.
    if (char* resolved = ::realpath("/proc/self/exe", nullptr)) {
        exe = resolved;
        std::free(resolved);
    } else {
        char* here = ::getcwd(nullptr, 0);
        exe = PathJoin(here != nullptr ? here : "", "quorvel");
        std::free(here);
    }
    // "/opt/app/quorvel" gives "/opt/app" and "quorvel"; programDirectory stays empty.
    return ProgramLocation{PathParent(exe), PathStem(exe)};
}
