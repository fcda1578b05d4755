// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/LdnsLibrary.h"
#include "base/Catalogue.h"

#include <dlfcn.h>

#include <string>

#include "base/FileIO.h"

// After the C++ headers: unless stdbool.h came first, ldns's headers define
// bool, true and false as macros, which <optional>'s comparisons do not survive.
#include <ldns/ldns.h>

// The library by its SONAME; a test builds this file with a name that is
// nowhere, to take the road of a machine without it.
#ifndef QUORVEL_LDNS_SONAME
#define QUORVEL_LDNS_SONAME "libldns.so.3"
#endif

namespace {

// The result of the one attempt to load ldns. Either handle is set and problem is empty, or handle
// is null and problem holds a finished message for the user; Resolve and DnsLibraryProblem both
// rest on that pairing.
struct Loaded {
    void* handle = nullptr;
    std::string problem;
};

// The load happens inside the initialiser of a function-local static, so it runs once, on the
// first call, even when several threads arrive together. A failure is kept just like a success: a
// library installed while the program runs is not picked up before the next start.
const Loaded& Library() {
    static const Loaded loaded = [] {
        Loaded out;
        // RTLD_NOW binds the library's undefined symbols here, so a broken dependency shows up as
        // a failed load and not in the middle of an update. The handle is never closed, because
        // each forwarder keeps a function pointer into the library until the program ends.
        out.handle = ::dlopen(QUORVEL_LDNS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (out.handle == nullptr) {
            // dlerror describes the latest failure and clears it, so it is read straight after
            // dlopen. It may return null, in which case the library's name fills the %1.
            const char* why = ::dlerror();
            out.problem = CauseText(
                "The DNS library cannot be loaded (%1): DNS updates need the package libldns3. "
                "Install it (apt install libldns3) or remove the DNS update settings.",
                {why != nullptr ? why : QUORVEL_LDNS_SONAME});
        }
        return out;
    }();
    return loaded;
}

// Turns a symbol's name into a typed function pointer, or null when the library or the symbol is
// absent. The cast itself checks nothing, but each forwarder is defined with the same parameter
// list under a name ldns.h already declares, so a list that disagrees with the header does not
// compile.
template <typename Function>
Function Resolve(const char* name) {
    const Loaded& library = Library();
    if (library.handle == nullptr) {
        // Each forwarder in use comes through here once when the library is absent. They share one
        // key, so the user reads the reason a single time and not once per function.
        WarnOnce("dns-library", TrCause(library.problem));
        return nullptr;
    }
    // The look-up goes through the library's own handle and so finds ldns's function, not the
    // forwarder of the same name in this program. A symbol the library lacks gives null without a
    // warning, and the forwarder then answers its failure value.
    return reinterpret_cast<Function>(::dlsym(library.handle, name));
}

}  // namespace

// Reports only whether the library could be loaded. A function missing from a loaded library does
// not show here; it shows as the failure value of its forwarder.
std::string DnsLibraryProblem() {
    return Library().problem;
}

// Each forwarder resolves its function once; a missing one answers `failed`,
// the value by which ldns itself says that a call did not work.
// Its arguments are a type and parameter lists, which take no parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QUORVEL_LDNS_FORWARD(result, name, failed, params, args)   \
    extern "C" result name params {                                \
        static const auto real = Resolve<result(*) params>(#name); \
        if (real == nullptr) {                                     \
            return failed;                                         \
        }                                                          \
        return real args;                                          \
    }
// The form for functions without a result: when nothing was resolved, the call does nothing and
// the caller gets no sign of it. ldns_rr_set_ttl, for one, then leaves the record as it was, so a
// caller has to notice the failure at a forwarder that returns something, such as the null from
// ldns_rr_new.
#define QUORVEL_LDNS_FORWARD_VOID(name, params, args)            \
    extern "C" void name params {                                \
        static const auto real = Resolve<void(*) params>(#name); \
        if (real != nullptr) {                                   \
            real args;                                           \
        }                                                        \
    }
// NOLINTEND(bugprone-macro-parentheses)

// Names.
QUORVEL_LDNS_FORWARD(ldns_rdf*, ldns_dname_new_frm_str, nullptr, (const char* str), (str))
QUORVEL_LDNS_FORWARD(int, ldns_dname_compare, -1, (const ldns_rdf* dname1, const ldns_rdf* dname2),
                     (dname1, dname2))
QUORVEL_LDNS_FORWARD(bool, ldns_dname_is_subdomain, false,
                     (const ldns_rdf* sub, const ldns_rdf* parent), (sub, parent))

// Record data.
QUORVEL_LDNS_FORWARD(ldns_rdf*, ldns_rdf_new_frm_str, nullptr,
                     (ldns_rdf_type type, const char* str), (type, str))
QUORVEL_LDNS_FORWARD(ldns_rdf*, ldns_rdf_clone, nullptr, (const ldns_rdf* rd), (rd))
QUORVEL_LDNS_FORWARD(uint8_t*, ldns_rdf_data, nullptr, (const ldns_rdf* rd), (rd))
QUORVEL_LDNS_FORWARD(size_t, ldns_rdf_size, 0, (const ldns_rdf* rd), (rd))
QUORVEL_LDNS_FORWARD(uint16_t, ldns_rdf2native_int16, 0, (const ldns_rdf* rd), (rd))
QUORVEL_LDNS_FORWARD_VOID(ldns_rdf_deep_free, (ldns_rdf * rd), (rd))

// Records and their lists.
QUORVEL_LDNS_FORWARD(ldns_rr*, ldns_rr_new, nullptr, (void), ())
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_free, (ldns_rr * rr), (rr))
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_set_owner, (ldns_rr * rr, ldns_rdf* owner), (rr, owner))
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_set_type, (ldns_rr * rr, ldns_rr_type rr_type), (rr, rr_type))
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_set_class, (ldns_rr * rr, ldns_rr_class rr_class), (rr, rr_class))
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_set_ttl, (ldns_rr * rr, uint32_t ttl), (rr, ttl))
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_set_question, (ldns_rr * rr, bool question), (rr, question))
QUORVEL_LDNS_FORWARD(bool, ldns_rr_push_rdf, false, (ldns_rr * rr, const ldns_rdf* f), (rr, f))
QUORVEL_LDNS_FORWARD(size_t, ldns_rr_rd_count, 0, (const ldns_rr* rr), (rr))
QUORVEL_LDNS_FORWARD(ldns_rdf*, ldns_rr_rdf, nullptr, (const ldns_rr* rr, size_t nr), (rr, nr))
QUORVEL_LDNS_FORWARD(ldns_rr_list*, ldns_rr_list_new, nullptr, (void), ())
QUORVEL_LDNS_FORWARD_VOID(ldns_rr_list_deep_free, (ldns_rr_list * rr_list), (rr_list))
QUORVEL_LDNS_FORWARD(bool, ldns_rr_list_push_rr, false, (ldns_rr_list * rr_list, const ldns_rr* rr),
                     (rr_list, rr))

// Packets: the update, its signature, the wire form both ways.
QUORVEL_LDNS_FORWARD(ldns_pkt*, ldns_update_pkt_new, nullptr,
                     (ldns_rdf * zone_rdf, ldns_rr_class clas, const ldns_rr_list* pr_rrlist,
                      const ldns_rr_list* up_rrlist, const ldns_rr_list* ad_rrlist),
                     (zone_rdf, clas, pr_rrlist, up_rrlist, ad_rrlist))
QUORVEL_LDNS_FORWARD_VOID(ldns_pkt_free, (ldns_pkt * packet), (packet))
QUORVEL_LDNS_FORWARD_VOID(ldns_pkt_set_random_id, (ldns_pkt * p), (p))
QUORVEL_LDNS_FORWARD(uint16_t, ldns_pkt_id, 0, (const ldns_pkt* p), (p))
QUORVEL_LDNS_FORWARD(ldns_pkt_rcode, ldns_pkt_get_rcode, LDNS_RCODE_SERVFAIL, (const ldns_pkt* p),
                     (p))
QUORVEL_LDNS_FORWARD(ldns_rr*, ldns_pkt_tsig, nullptr, (const ldns_pkt* p), (p))
QUORVEL_LDNS_FORWARD(ldns_status, ldns_pkt_tsig_sign, LDNS_STATUS_ERR,
                     (ldns_pkt * pkt, const char* key_name, const char* key_data, uint16_t fudge,
                      const char* algorithm_name, const ldns_rdf* query_mac),
                     (pkt, key_name, key_data, fudge, algorithm_name, query_mac))
QUORVEL_LDNS_FORWARD(bool, ldns_pkt_tsig_verify, false,
                     (ldns_pkt * pkt, const uint8_t* wire, size_t wire_size, const char* key_name,
                      const char* key_data, const ldns_rdf* mac),
                     (pkt, wire, wire_size, key_name, key_data, mac))
QUORVEL_LDNS_FORWARD(ldns_status, ldns_pkt2wire, LDNS_STATUS_ERR,
                     (uint8_t * *dest, const ldns_pkt* p, size_t* size), (dest, p, size))
QUORVEL_LDNS_FORWARD(ldns_status, ldns_wire2pkt, LDNS_STATUS_ERR,
                     (ldns_pkt * *packet, const uint8_t* data, size_t len), (packet, data, len))

#undef QUORVEL_LDNS_FORWARD
#undef QUORVEL_LDNS_FORWARD_VOID
