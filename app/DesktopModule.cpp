#include "app/DesktopModule.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Defined by the executable (cmake/EmbeddedDesktop.cpp); weak, so the core's
// tests link without them.
extern "C" {
extern const unsigned char quorvel_desktop_module[] __attribute__((weak));
extern const unsigned char quorvel_desktop_module_end[] __attribute__((weak));
}

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "quorvel: cannot start the desktop program: %s\n", what.c_str());
    return 1;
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

int RunDesktopModule(int argc, char** argv) {
    // Qt would abort without a display, with advice to reinstall: say what is
    // missing and what runs without a desktop.
    if (!DisplayNamed()) {
        return Fail(
            "no display (DISPLAY and WAYLAND_DISPLAY are not set); without a desktop, run "
            "quorvel --headless (the service), --once or --check");
    }
    const unsigned char* begin = quorvel_desktop_module;
    const unsigned char* end = quorvel_desktop_module_end;
    if (begin == nullptr || end == nullptr || end <= begin) {
        return Fail("this executable carries no desktop module");
    }
    // An anonymous file in memory: nothing lands on disk, nothing else can
    // open or replace it, and it goes when the process does.
    int fd = ::memfd_create("quorvel-desktop", MFD_CLOEXEC);
    if (fd < 0) {
        return Fail(std::string("memfd_create: ") + std::strerror(errno));
    }
    if (!WriteAll(fd, begin, static_cast<size_t>(end - begin))) {
        int error = errno;
        ::close(fd);
        return Fail(std::string("writing the module: ") + std::strerror(error));
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return Fail(why != nullptr ? why : "dlopen failed");
    }
    auto entry = reinterpret_cast<DesktopEntry>(::dlsym(handle, kDesktopEntryName));
    if (entry == nullptr) {
        return Fail(std::string("the module has no ") + kDesktopEntryName);
    }
    // The module stays loaded to the end: Qt's objects live until exit.
    return entry(argc, argv);
}
