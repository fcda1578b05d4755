// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "net/Keyring.h"

// The executable links no Qt at all: the service (--headless), --once and
// --check run on it alone, with the plain adapters of platform/. What needs
// Qt or libsecret comes from shared modules, ordinary files that it loads
// only when asked:
//
//   desktop  the console window, the tray and the secondary windows: Qt
//            Widgets and Gui; it takes the core and the adapters from the
//            executable
//   keyring  libsecret's calls, at the first keyring call of any mode
//
// So no mode without a window maps a Qt library. Being files, the modules
// are seen by gdb, perf, strip and dpkg-shlibdeps.

// Entry point: int QuorvelDesktopMain(DesktopLaunch& launch)
// (program/DesktopStart.h).
struct DesktopLaunch;
inline constexpr const char* kDesktopEntryName = "QuorvelDesktopMain";
using DesktopEntry = int (*)(DesktopLaunch& launch);

// Every module exports this text as <its file name>_stamp
// (quorvel_desktop_stamp, quorvel_keyring_stamp); the loader refuses a module
// whose text is not its own (a module of another version or build). A name of
// each module's own: several live in one process, and one name defined twice
// would be an ODR violation.
#ifndef QUORVEL_MODULE_STAMP
#define QUORVEL_MODULE_STAMP "unstamped"
#endif
#define QUORVEL_DEFINE_MODULE_STAMP(module)                                         \
    extern "C" __attribute__((visibility("default"))) const char module##_stamp[] = \
        QUORVEL_MODULE_STAMP

// The folder beside the executable that holds the modules in a build tree or
// a portable copy.
inline constexpr const char* kModulesFolderName = "quorvel-modules";

// Where a module of that file name is looked for, in order, for an
// executable in executableDirectory: the folder beside it, then the
// installed place (${libdir}/quorvel, found from an installed bin/).
std::vector<std::string> ModuleCandidates(const std::string& executableDirectory,
                                          const std::string& fileName);

// The keyring's calls from the module quorvel_keyring.so (a
// KeyringBackendSource): loaded at the first keyring call only, so a process
// that keeps its password in the file maps no libsecret or GLib.
const KeyringBackend* LoadKeyringModule(std::string* problem);
// The keyring module's entry: extern "C" const KeyringBackend* QuorvelKeyringBackend().
inline constexpr const char* kKeyringEntryName = "QuorvelKeyringBackend";

// Whether the desktop program can start here: false after saying why (no
// display named, where Qt would abort; a build without the desktop).
bool DesktopDisplayNamed();
// Loads the desktop module; its entry, or null after saying why, naming the
// module's path.
DesktopEntry LoadDesktopModule();
