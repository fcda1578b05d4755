#include "app/EmbeddedModules.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Defined by the executable (cmake/EmbeddedModules.cpp); weak, so the core's
// tests link without them.
extern "C" {
extern const unsigned char quorvel_service_module[] __attribute__((weak));
extern const unsigned char quorvel_service_module_end[] __attribute__((weak));
extern const unsigned char quorvel_desktop_module[] __attribute__((weak));
extern const unsigned char quorvel_desktop_module_end[] __attribute__((weak));
}

namespace {

bool Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "quorvel: cannot start %s: %s\n", what, why.c_str());
    return false;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Loads the module held between begin and end; its entry point, or null after
// saying why. The module stays loaded to the end: Qt's objects live until exit.
void* LoadModule(const char* what, const unsigned char* begin, const unsigned char* end,
                 int visibility, const char* entryName) {
    if (begin == nullptr || end == nullptr || end <= begin) {
        Fail(what, "this executable carries no such module");
        return nullptr;
    }
    // An anonymous file in memory: nothing lands on disk, nothing else can
    // open or replace it, and it goes when the process does.
    int fd = ::memfd_create(what, MFD_CLOEXEC);
    if (fd < 0) {
        Fail(what, std::string("memfd_create: ") + std::strerror(errno));
        return nullptr;
    }
    if (!WriteAll(fd, begin, static_cast<size_t>(end - begin))) {
        int error = errno;
        ::close(fd);
        Fail(what, std::string("writing the module: ") + std::strerror(error));
        return nullptr;
    }
    // The file stays open: the loader knows a module by its path, and a
    // second module given the same descriptor number would be taken for the
    // first one.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | visibility);
    if (handle == nullptr) {
        ::close(fd);
        const char* why = ::dlerror();
        Fail(what, why != nullptr ? why : "dlopen failed");
        return nullptr;
    }
    void* entry = ::dlsym(handle, entryName);
    if (entry == nullptr) {
        Fail(what, std::string("the module has no ") + entryName);
    }
    return entry;
}

// The service module's symbols serve the desktop module too.
void* LoadService(const char* entryName) {
    return LoadModule("the service module", quorvel_service_module, quorvel_service_module_end,
                      RTLD_GLOBAL, entryName);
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

int RunServiceModule(RunMode mode, int argc, char** argv) {
    auto entry = reinterpret_cast<ServiceEntry>(LoadService(kServiceEntryName));
    return entry != nullptr ? entry(static_cast<int>(mode), argc, argv) : 1;
}

int RunDesktopModule(int argc, char** argv) {
    // Qt would abort without a display, with advice to reinstall: say what is
    // missing and what runs without a desktop.
    if (!DisplayNamed()) {
        Fail("the desktop program",
             "no display (DISPLAY and WAYLAND_DISPLAY are not set); without a desktop, run "
             "quorvel --headless (the service), --once or --check");
        return 1;
    }
    if (LoadService(kServiceEntryName) == nullptr) {
        return 1;
    }
    auto entry = reinterpret_cast<DesktopEntry>(
        LoadModule("the desktop program", quorvel_desktop_module, quorvel_desktop_module_end,
                   RTLD_LOCAL, kDesktopEntryName));
    return entry != nullptr ? entry(argc, argv) : 1;
}
