// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/PathText.h"
#include "config/ProgramPaths.h"
#include "net/TransferCause.h"

#ifndef QUORVEL_INSTALLED_MODULES
// From an installed bin/ to ${libdir}/quorvel (set by the build).
#define QUORVEL_INSTALLED_MODULES "../lib/quorvel"
#endif
// Whether this build has the modules (QUORVEL_DESKTOP, QUORVEL_KEYRING): a
// build without one says so, rather than sending the user to reinstall.
#ifndef QUORVEL_HAVE_DESKTOP
#define QUORVEL_HAVE_DESKTOP 1
#endif
#ifndef QUORVEL_HAVE_KEYRING
#define QUORVEL_HAVE_KEYRING 1
#endif

namespace {

// How much of a reason is shown: two paths and the loader's words fit.
constexpr std::size_t kShownReasonBytes = 16 * 1024;

void Fail(const char* what, const std::string& why) {
    // The reason holds outside text (paths, the loader's words, which quote a
    // damaged module's own bytes, its stamp): made visible, as every cause is.
    std::fprintf(stderr, "quorvel: cannot start %s: %s\n", what,
                 EscapeVisible(why, kShownReasonBytes).c_str());
}

std::string Joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        text += (text.empty() ? "" : " or ") + path;
    }
    return text;
}

// Loads the module of that file name; its entry point, or null after saying
// why. The module stays loaded to the end: Qt's objects live until exit.
void* LoadModule(const char* what, const char* fileName, int visibility, const char* entryName) {
    const std::vector<std::string> candidates =
        ModuleCandidates(LocateRunningProgram().directory, fileName);
    std::string path;
    for (const std::string& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        Fail(what, "its module is missing: no " + Joined(candidates) +
                       "; reinstall Quorvel, or copy the folder " + kModulesFolderName +
                       " beside the program");
        return nullptr;
    }
    // Lazy binding: the loader resolves each function at its first call, not
    // the thousands of the window library up front. The stamp below, not a
    // missing symbol, is what refuses a module of another build.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | visibility);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        Fail(what, path + " cannot be loaded; it may belong to another version of Quorvel: " +
                       (why != nullptr ? why : "dlopen failed"));
        return nullptr;
    }
    std::string stampName(fileName);
    stampName = stampName.substr(0, stampName.find('.')) + "_stamp";
    const auto* stamp = static_cast<const char*>(::dlsym(handle, stampName.c_str()));
    if (stamp == nullptr || std::strcmp(stamp, QUORVEL_MODULE_STAMP) != 0) {
        Fail(what, path + " belongs to another version or build of Quorvel (module " +
                       (stamp != nullptr ? stamp : "unstamped") + ", program " +
                       QUORVEL_MODULE_STAMP + "); reinstall Quorvel");
        return nullptr;
    }
    void* entry = ::dlsym(handle, entryName);
    if (entry == nullptr) {
        Fail(what, path + " has no " + entryName);
    }
    return entry;
}

// Whether the session names a display, or a Qt platform that needs none.
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& executableDirectory,
                                          const std::string& fileName) {
    return {PathJoin(PathJoin(executableDirectory, kModulesFolderName), fileName),
            PathLexicallyNormal(
                PathJoin(PathJoin(executableDirectory, QUORVEL_INSTALLED_MODULES), fileName))};
}

const KeyringBackend* LoadKeyringModule(std::string* problem) {
    if constexpr (!QUORVEL_HAVE_KEYRING) {
        Fail("the keyring",
             "this build of Quorvel has no keyring (it was built without "
             "libsecret); keep the password in the settings file");
        if (problem != nullptr) {
            *problem = "this build of Quorvel has no keyring, as said above";
        }
        return nullptr;
    }
    using Entry = const KeyringBackend* (*)();
    auto entry = reinterpret_cast<Entry>(
        LoadModule("the keyring", "quorvel_keyring.so", RTLD_LOCAL, kKeyringEntryName));
    const KeyringBackend* backend = entry != nullptr ? entry() : nullptr;
    if (backend == nullptr && problem != nullptr) {
        *problem = "its module quorvel_keyring.so did not load, as said above";
    }
    return backend;
}

bool DesktopDisplayNamed() {
    if constexpr (!QUORVEL_HAVE_DESKTOP) {
        Fail("the desktop program",
             "this build of Quorvel has no desktop (it was built without Qt); run "
             "quorvel --headless (the service), --once or --check");
        return false;
    }
    // Qt would abort without a display, with advice to reinstall: say what is
    // missing and what runs without a desktop.
    if (!DisplayNamed()) {
        Fail("the desktop program",
             "no display (DISPLAY and WAYLAND_DISPLAY are not set); without a desktop, run "
             "quorvel --headless (the service), --once or --check");
        return false;
    }
    return true;
}

DesktopEntry LoadDesktopModule() {
    return reinterpret_cast<DesktopEntry>(
        LoadModule("the desktop program", "quorvel_desktop.so", RTLD_LOCAL, kDesktopEntryName));
}
