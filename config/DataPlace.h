// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "config/ProgramPaths.h"

// Where the settings, the address file, the log and the known hosts live.
//
// A copy of the program in a directory of its own (a portable install, the
// build tree) keeps them beside the executable, as it always did. A program
// installed where the user may not write (/usr/bin) keeps them in the user's
// configuration directory instead, so one install serves every user and a
// clean of the build tree no longer wipes the FTP password with it.

enum class DataPlaceKind {
    ProgramDirectory,  // beside the executable
    UserConfig,        // $XDG_CONFIG_HOME/quorvel/
};

// What the rule looks at, gathered by ProbeDataPlace; tests fill it by hand.
struct DataPlaceFacts {
    std::string programDirectory;
    bool programDirectoryWritable = false;
    bool configBesideProgram = false;  // "<base>.cfg" already lies there
    // The program directory is the bin/ of an install made by our install
    // rules (its share/doc/quorvel/ is there too), not a copy of its own: even
    // when root may write there, settings with a password do not belong in
    // /usr/bin.
    bool installedLayout = false;
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME, empty when unset
    std::string home;           // $HOME, or the account's home when unset
};

struct DataPlace {
    DataPlaceKind kind = DataPlaceKind::ProgramDirectory;
    std::string directory;
};

// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute
// path (a relative one is ignored, as the XDG rules ask), else home/.config.
// Empty when neither is known.
std::string UserConfigHome(const std::string& xdgConfigHome, const std::string& home);

// The rule itself, without touching the file system: beside the executable
// when that directory already holds the settings, or is writable and not an
// installed bin/; otherwise <config home>/quorvel. With no config home at all
// the program directory is the only place left.
DataPlace ChooseDataPlace(const DataPlaceFacts& facts);

// The facts for a program directory, from the file system and the environment.
DataPlaceFacts ProbeDataPlace(const std::string& programDirectory, const std::string& configName);

// The config home of the running user, from the environment.
std::string CurrentUserConfigHome();

// Makes sure the place exists: a user config directory missing is created
// owner-only (0700), its parents too. False with a one-line cause otherwise.
bool PrepareDataPlace(const DataPlace& place, std::string* cause);

// The read-me the help window shows: beside the program when one lies there
// (the build tree, a portable copy), else the installed one under
// <prefix>/share/doc/quorvel/. The path beside the program when neither exists.
std::string LocateReadme(const std::string& programDirectory);

// The running program's files placed by the rule: the settings, address file
// and log of program go where ChooseDataPlace says, the directory created if
// needed. When it cannot be created the program directory serves, and
// problem (if given) says why.
ProgramLocation PlaceProgramFiles(const ProgramLocation& program, std::string* problem = nullptr);
