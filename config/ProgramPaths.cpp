// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/ProgramPaths.h"

#include <filesystem>
#include <system_error>

#include "config/DataPlace.h"

namespace fs = std::filesystem;

std::string JoinPath(std::string_view directory, std::string_view name) {
    return (fs::path(directory) / fs::path(name)).string();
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
    return LocateReadme(programDirectory.empty() ? directory : programDirectory);
}

ProgramLocation LocateRunningProgram() {
    std::error_code error;
    fs::path exe = fs::canonical("/proc/self/exe", error);
    if (error) {
        exe = fs::current_path(error) / "quorvel";
    }
    return ProgramLocation{exe.parent_path().string(), exe.stem().string()};
}
