// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DataPlace.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/FileIO.h"
#include "base/PathText.h"

namespace {

// An unset variable and one set to nothing both come back empty, so callers need only test for
// empty.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The home directory from the account database, used when HOME gives nothing. getpwuid_r returns 0
// with found left null when the account has no entry, hence both tests. pw_dir points into buffer,
// so the returned string has to be its own copy.
std::string AccountHome() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string UserConfigHome(const std::string& xdgConfigHome, const std::string& home) {
    // With an XDG value of "conf" and a home of "/home/u", the relative value is skipped and the
    // result is "/home/u/.config".
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') {
        return xdgConfigHome;
    }
    if (!home.empty() && home.front() == '/') {
        return PathJoin(home, ".config");
    }
    return {};
}

DataPlace ChooseDataPlace(const DataPlaceFacts& facts) {
    // Settings already beside the program win even where the directory is not writable. For root
    // in an installed /usr/bin the directory is writable, but installedLayout is true as well, so
    // portable is false and the user's configuration directory is taken.
    const bool portable =
        facts.configBesideProgram || (facts.programDirectoryWritable && !facts.installedLayout);
    const std::string configHome = UserConfigHome(facts.xdgConfigHome, facts.home);
    if (portable || configHome.empty()) {
        return {DataPlaceKind::ProgramDirectory, facts.programDirectory};
    }
    return {DataPlaceKind::UserConfig, PathJoin(configHome, "quorvel")};
}

DataPlaceFacts ProbeDataPlace(const std::string& programDirectory, const std::string& configName) {
    DataPlaceFacts facts;
    facts.programDirectory = programDirectory;
    // Creating a file in a directory takes search permission as well as write permission.
    facts.programDirectoryWritable = ::access(programDirectory.c_str(), W_OK | X_OK) == 0;
    facts.configBesideProgram = IsRegularFile(PathJoin(programDirectory, configName));
    // The name "bin" alone does not decide it: a writable personal bin without the read-me under
    // its parent's share still counts as a portable place.
    facts.installedLayout =
        PathFileName(programDirectory) == "bin" &&
        IsRegularFile(PathJoin(PathParent(programDirectory), "share/doc/quorvel/Readme.txt"));
    facts.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    facts.home = Environment("HOME");
    if (facts.home.empty()) {
        facts.home = AccountHome();
    }
    return facts;
}

std::string CurrentUserConfigHome() {
    std::string home = Environment("HOME");
    return UserConfigHome(Environment("XDG_CONFIG_HOME"), home.empty() ? AccountHome() : home);
}

bool PrepareDataPlace(const DataPlace& place, std::string* cause) {
    if (place.kind == DataPlaceKind::ProgramDirectory) {
        return true;
    }
    // Each missing level is made owner-only: the last one holds the password.
    for (const std::string& built : PathPrefixes(place.directory)) {
        // For a level that exists, mkdir may fail with something other than EEXIST, such as EROFS
        // on a read-only file system, so the failure counts only when no directory is there.
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST && !IsDirectory(built)) {
            if (cause != nullptr) {
                *cause = "cannot create the directory " + built + ": " + std::strerror(errno) +
                         "; create it or set XDG_CONFIG_HOME";
            }
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file of that name too, which the loop lets pass; this check
    // catches it.
    if (!IsDirectory(place.directory)) {
        if (cause != nullptr) {
            *cause = place.directory + " is not a directory; move it away or set XDG_CONFIG_HOME";
        }
        return false;
    }
    return true;
}

std::string LocateReadme(const std::string& programDirectory) {
    const std::string beside = PathJoin(programDirectory, "Readme.txt");
    if (IsRegularFile(beside)) {
        return beside;
    }
    const std::string installed =
        PathJoin(PathParent(programDirectory), "share/doc/quorvel/Readme.txt");
    return IsRegularFile(installed) ? installed : beside;
}

ProgramLocation PlaceProgramFiles(const ProgramLocation& program, std::string* problem) {
    const DataPlace place =
        ChooseDataPlace(ProbeDataPlace(program.directory, program.baseName + ".cfg"));
    if (place.kind == DataPlaceKind::ProgramDirectory) {
        return program;
    }
    std::string cause;
    if (!PrepareDataPlace(place, &cause)) {
        if (problem != nullptr) {
            *problem = cause;
        }
        return program;
    }
    // The executable's own directory goes along as the third value, since the first now names the
    // user's directory.
    return ProgramLocation{place.directory, program.baseName, program.directory};
}
