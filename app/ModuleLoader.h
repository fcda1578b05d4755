#pragma once

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "net/Keyring.h"

// The executable links no Qt at all. What needs Qt comes from two shared
// modules, ordinary files that it loads only when asked:
//
//   service  the front end without a window (--headless): QtCore
//   desktop  the console window, the tray and the secondary windows: Qt
//            Widgets and Gui
//
// Both take the core and the platform adapters (platform/, sd-bus) from the
// executable, which holds them whole and exports them.
//
// So --once and --check map no Qt library and --headless no window library.
// Being files, the modules are seen by gdb, perf, strip and dpkg-shlibdeps.

// Entry points: int QuorvelServiceMain(int mode, int argc, char** argv) and
// int QuorvelDesktopMain(DesktopLaunch& launch) (app/desktop/DesktopStart.h).
struct DesktopLaunch;
inline constexpr const char* kServiceEntryName = "QuorvelServiceMain";
inline constexpr const char* kDesktopEntryName = "QuorvelDesktopMain";
using ServiceEntry = int (*)(int mode, int argc, char** argv);
using DesktopEntry = int (*)(DesktopLaunch& launch);

// Every module exports this text as <its file name>_stamp (quorvel_service_stamp,
// quorvel_desktop_stamp, quorvel_keyring_stamp); the loader refuses a module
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

// Load the modules and run the front end; its exit status. When a module
// cannot be loaded, each says why on standard error, naming the path, and
// returns 1.
int RunServiceModule(RunMode mode, int argc, char** argv);

// The keyring's calls from the module quorvel_keyring.so (a
// KeyringBackendSource): loaded at the first keyring call only, so a process
// that keeps its password in the file maps no libsecret or GLib.
const KeyringBackend* LoadKeyringModule(std::string* problem);
// The keyring module's entry: extern "C" const KeyringBackend* QuorvelKeyringBackend().
inline constexpr const char* kKeyringEntryName = "QuorvelKeyringBackend";

// Whether the desktop program can start here: false after saying why (no
// display named; Qt would abort).
bool DesktopDisplayNamed();
// Loads the desktop module (and the modules it takes its adapters from); its
// entry, or null after saying why, naming the module's path.
DesktopEntry LoadDesktopModule();
