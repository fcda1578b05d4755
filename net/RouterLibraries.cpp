// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/RouterLibraries.h"

#include <dlfcn.h>
#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>
#include <natpmp.h>

#include <string>

// The libraries by their SONAMEs; a test builds this file with names that are
// nowhere, to take the road of a machine without them.
#ifndef QUORVEL_NATPMP_SONAME
#define QUORVEL_NATPMP_SONAME "libnatpmp.so.1"
#endif
#ifndef QUORVEL_MINIUPNPC_SONAME
#define QUORVEL_MINIUPNPC_SONAME "libminiupnpc.so.17"
#endif

namespace {

struct Loaded {
    void* handle = nullptr;
    std::string problem;
};

Loaded Load(const char* soname, const char* what, const char* package) {
    Loaded out;
    out.handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (out.handle == nullptr) {
        const char* why = ::dlerror();
        out.problem = std::string(what) + " cannot be loaded (" + (why != nullptr ? why : soname) +
                      "): asking the router needs the package " + package +
                      ". Install it (apt install " + package + ") or use the check page.";
    }
    return out;
}

const Loaded& NatPmp() {
    static const Loaded loaded = Load(QUORVEL_NATPMP_SONAME, "The NAT-PMP library", "libnatpmp1");
    return loaded;
}

const Loaded& Upnp() {
    static const Loaded loaded =
        Load(QUORVEL_MINIUPNPC_SONAME, "The UPnP library", "libminiupnpc17");
    return loaded;
}

template <typename Function>
Function Resolve(const Loaded& library, const char* name) {
    if (library.handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(::dlsym(library.handle, name));
}

}  // namespace

std::string NatPmpLibraryProblem() {
    return NatPmp().problem;
}

std::string UpnpLibraryProblem() {
    return Upnp().problem;
}

// Each forwarder resolves its function once; a missing one answers `failed`,
// the value by which the library itself says that a call did not work.
// Its arguments are a type and parameter lists, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUORVEL_ROUTER_FORWARD(library, result, name, failed, params, args)   \
    extern "C" result name params {                                           \
        static const auto real = Resolve<result(*) params>(library(), #name); \
        if (real == nullptr) {                                                \
            return failed;                                                    \
        }                                                                     \
        return real args;                                                     \
    }
#define QUORVEL_ROUTER_FORWARD_VOID(library, name, params, args)            \
    extern "C" void name params {                                           \
        static const auto real = Resolve<void(*) params>(library(), #name); \
        if (real != nullptr) {                                              \
            real args;                                                      \
        }                                                                   \
    }
// NOLINTEND(bugprone-macro-parentheses)

// NAT-PMP's public address request.
QUORVEL_ROUTER_FORWARD(NatPmp, int, initnatpmp, NATPMP_ERR_SOCKETERROR,
                       (natpmp_t * p, int forcegw, in_addr_t forcedgw), (p, forcegw, forcedgw))
QUORVEL_ROUTER_FORWARD(NatPmp, int, closenatpmp, NATPMP_ERR_CLOSEERR, (natpmp_t * p), (p))
QUORVEL_ROUTER_FORWARD(NatPmp, int, sendpublicaddressrequest, NATPMP_ERR_SENDERR, (natpmp_t * p),
                       (p))
QUORVEL_ROUTER_FORWARD(NatPmp, int, getnatpmprequesttimeout, NATPMP_ERR_NOPENDINGREQ,
                       (natpmp_t * p, struct timeval* timeout), (p, timeout))
QUORVEL_ROUTER_FORWARD(NatPmp, int, readnatpmpresponseorretry, NATPMP_ERR_NOPENDINGREQ,
                       (natpmp_t * p, natpmpresp_t* response), (p, response))
QUORVEL_ROUTER_FORWARD(NatPmp, const char*, strnatpmperr, nullptr, (int t), (t))

// UPnP-IGD's description and SOAP answer parsers: without the library
// nothing is parsed, so no service and no address are found.
QUORVEL_ROUTER_FORWARD_VOID(Upnp, parserootdesc, (const char* buffer, int size, IGDdatas* data),
                            (buffer, size, data))
QUORVEL_ROUTER_FORWARD_VOID(Upnp, ParseNameValue,
                            (const char* buffer, int bufsize, NameValueParserData* data),
                            (buffer, bufsize, data))
QUORVEL_ROUTER_FORWARD_VOID(Upnp, ClearNameValueList, (NameValueParserData * pdata), (pdata))
QUORVEL_ROUTER_FORWARD(Upnp, char*, GetValueFromNameValueList, nullptr,
                       (NameValueParserData * pdata, const char* name), (pdata, name))

#undef QUORVEL_ROUTER_FORWARD
#undef QUORVEL_ROUTER_FORWARD_VOID
