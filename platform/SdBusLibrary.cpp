// SPDX-License-Identifier: GPL-3.0-or-later
// libsystemd's bus, loaded at the first bus call rather than at start: --once,
// --check and the password commands join no bus, so they never map it, nor
// libgcrypt, liblzma and liblz4 that come with it. The functions the adapters
// call are defined here under their own names and forward to the library's;
// without the library each fails as a bus that cannot be reached.
#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

namespace {

// Defines the sd-bus functions the adapters call and passes each one on to a dlopened libsystemd.
// A forwarder looks its target up through Resolve on its first call and keeps the pointer in a
// function-local static, which C++ initialises once even when threads race; Library keeps the one
// shared handle the same way. A failed load or lookup is kept too, as null, so later calls go on
// failing until the process restarts. The macro covers functions with fixed parameters and a
// result; sd_bus_close and the variadic calls are written out below it.
void* Library() {
    // The handle is never closed, so the pointers held by the forwarders stay valid until the
    // process ends. RTLD_LOCAL keeps the library's symbols, which share their names with the
    // forwarders here, out of the global lookup.
    static void* const handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function Resolve(const char* name) {
    void* library = Library();
    // The null check must come before dlsym: glibc takes a null handle as RTLD_DEFAULT and
    // searches the global scope, which could find the forwarder of that very name and make it call
    // itself without end.
    return library == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

// Each forwarder resolves its function once; a missing one answers `failed`.
// Its arguments are a type and parameter lists, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUORVEL_SD_BUS_FORWARD(result, name, failed, params, args) \
    extern "C" result name params {                                \
        static const auto real = Resolve<result(*) params>(#name); \
        if (real == nullptr) {                                     \
            return failed;                                         \
        }                                                          \
        return real args;                                          \
    }
// NOLINTEND(bugprone-macro-parentheses)

QUORVEL_SD_BUS_FORWARD(int, sd_bus_new, -ENOSYS, (sd_bus * *ret), (ret))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_set_address, -ENOSYS, (sd_bus * bus, const char* address),
                       (bus, address))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_set_bus_client, -ENOSYS, (sd_bus * bus, int b), (bus, b))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_start, -ENOSYS, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_set_method_call_timeout, -ENOSYS, (sd_bus * bus, uint64_t usec),
                       (bus, usec))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_is_open, 0, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_is_ready, 0, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_get_fd, -ENOSYS, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_get_events, -ENOSYS, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_get_timeout, -ENOSYS, (sd_bus * bus, uint64_t* timeout_usec),
                       (bus, timeout_usec))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_process, -ENOSYS, (sd_bus * bus, sd_bus_message** r), (bus, r))
QUORVEL_SD_BUS_FORWARD(sd_bus*, sd_bus_unref, nullptr, (sd_bus * bus), (bus))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_call_async, -ENOSYS,
                       (sd_bus * bus, sd_bus_slot** slot, sd_bus_message* m,
                        sd_bus_message_handler_t callback, void* userdata, uint64_t usec),
                       (bus, slot, m, callback, userdata, usec))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_match_signal_async, -ENOSYS,
                       (sd_bus * bus, sd_bus_slot** ret, const char* sender, const char* path,
                        const char* interface, const char* member,
                        sd_bus_message_handler_t match_callback,
                        sd_bus_message_handler_t add_callback, void* userdata),
                       (bus, ret, sender, path, interface, member, match_callback, add_callback,
                        userdata))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_new_method_call, -ENOSYS,
                       (sd_bus * bus, sd_bus_message** m, const char* destination, const char* path,
                        const char* interface, const char* member),
                       (bus, m, destination, path, interface, member))
QUORVEL_SD_BUS_FORWARD(sd_bus_message*, sd_bus_message_unref, nullptr, (sd_bus_message * m), (m))
QUORVEL_SD_BUS_FORWARD(const sd_bus_error*, sd_bus_message_get_error, nullptr, (sd_bus_message * m),
                       (m))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_is_method_error, 0,
                       (sd_bus_message * m, const char* name), (m, name))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_has_signature, 0,
                       (sd_bus_message * m, const char* signature), (m, signature))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_enter_container, -ENOSYS,
                       (sd_bus_message * m, char type, const char* contents), (m, type, contents))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_appendv, -ENOSYS,
                       (sd_bus_message * m, const char* types, va_list ap), (m, types, ap))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_message_readv, -ENOSYS,
                       (sd_bus_message * m, const char* types, va_list ap), (m, types, ap))
QUORVEL_SD_BUS_FORWARD(int, sd_bus_call_method_asyncv, -ENOSYS,
                       (sd_bus * bus, sd_bus_slot** slot, const char* destination, const char* path,
                        const char* interface, const char* member,
                        sd_bus_message_handler_t callback, void* userdata, const char* types,
                        va_list ap),
                       (bus, slot, destination, path, interface, member, callback, userdata, types,
                        ap))

#undef QUORVEL_SD_BUS_FORWARD

extern "C" void sd_bus_close(sd_bus* bus) {
    // There is no result to carry a failure value, so this one is written without the macro.
    static const auto real = Resolve<void (*)(sd_bus*)>("sd_bus_close");
    // Without the library sd_bus_new has failed as well and no bus came from it, so doing nothing
    // loses nothing.
    if (real != nullptr) {
        real(bus);
    }
}

// The variadic calls go through their va_list forms.
extern "C" int sd_bus_message_append(sd_bus_message* m, const char* types, ...) {
    va_list ap;
    va_start(ap, types);
    const int result = sd_bus_message_appendv(m, types, ap);
    // The result is held in a local because va_end has to run before the function returns.
    va_end(ap);
    return result;
}

// Here the arguments are places to write to: "su" takes a const char** and a uint32_t*. The string
// stored belongs to the message, so it must be copied if it is needed after the message is
// released. On -ENOSYS nothing is written to them.
extern "C" int sd_bus_message_read(sd_bus_message* m, const char* types, ...) {
    va_list ap;
    va_start(ap, types);
    const int result = sd_bus_message_readv(m, types, ap);
    va_end(ap);
    return result;
}

// The variable arguments are the inputs of the method call, described by types. A failure to
// resolve the function queues nothing and leaves slot untouched, so callback never runs and the
// negative result is the only sign of it.
extern "C" int sd_bus_call_method_async(sd_bus* bus, sd_bus_slot** slot, const char* destination,
                                        const char* path, const char* interface, const char* member,
                                        sd_bus_message_handler_t callback, void* userdata,
                                        const char* types, ...) {
    va_list ap;
    va_start(ap, types);
    const int result = sd_bus_call_method_asyncv(bus, slot, destination, path, interface, member,
                                                 callback, userdata, types, ap);
    va_end(ap);
    return result;
}
