// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/AddressRules.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/Catalogue.h"

namespace {

// Decides whether the text a check page sent can be published as a public address. JudgedAnswer
// drives it: the answer is trimmed, an IPv4-mapped form is reduced to IPv4, and
// NonPublicAddressReason parses the result, sorts it into a Kind and words the refusal. An empty
// reason means no objection, which also covers text that is no address at all, so a caller has to
// test for that separately. The functions keep no state between calls and share only constant
// tables.
enum class Kind {
    Public,
    Private,
    SharedNat,
    Loopback,
    LinkLocal,
    Multicast,
    Broadcast,
    Unspecified,
    Reserved,
};

// The base must have zeros in the bits after the prefix. Classify4 compares it with the masked
// address, so a base with stray low bits would never match.
struct Range4 {
    std::uint32_t base;
    int bits;
    Kind kind;
};

// Puts the first octet in the high byte, so that a prefix mask covers the leading octets: V4(10,
// 0, 0, 0) is 0x0A000000. Each argument must be at most 255, or it would spill into its neighbour.
constexpr std::uint32_t V4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Checked in this order: the first range that holds the address decides.
constexpr std::array<Range4, 12> kRanges4 = {{
    {V4(255, 255, 255, 255), 32, Kind::Broadcast},
    {V4(0, 0, 0, 0), 8, Kind::Unspecified},  // "this network"
    {V4(10, 0, 0, 0), 8, Kind::Private},
    {V4(172, 16, 0, 0), 12, Kind::Private},
    {V4(192, 168, 0, 0), 16, Kind::Private},
    {V4(100, 64, 0, 0), 10, Kind::SharedNat},
    {V4(127, 0, 0, 0), 8, Kind::Loopback},
    {V4(169, 254, 0, 0), 16, Kind::LinkLocal},
    {V4(224, 0, 0, 0), 4, Kind::Multicast},
    {V4(240, 0, 0, 0), 4, Kind::Reserved},
    {V4(192, 0, 0, 0), 24, Kind::Reserved},   // protocol assignments
    {V4(198, 18, 0, 0), 15, Kind::Reserved},  // benchmarking
}};

Kind Classify4(std::uint32_t address) {
    for (const Range4& range : kRanges4) {
        const std::uint32_t mask = range.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - range.bits);
        if ((address & mask) == range.base) {
            return range.kind;
        }
    }
    return Kind::Public;
}

Kind Classify6(const unsigned char (&b)[16]) {
    static const unsigned char kZero[16] = {};
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMappedPrefix, 12) == 0) {
        return Classify4(V4(b[12], b[13], b[14], b[15]));
    }
    if (std::memcmp(b, kZero, 16) == 0) {
        return Kind::Unspecified;
    }
    // This test for ::1 and the one above for :: must stay ahead of the twelve-zero-bytes test
    // below, which both addresses would also pass and which would call them reserved.
    if (std::memcmp(b, kZero, 15) == 0 && b[15] == 1) {
        return Kind::Loopback;
    }
    if (b[0] == 0xff) {
        return Kind::Multicast;
    }
    // A /10 prefix ends two bits into the second byte, so only those two are compared: fe80 to
    // febf match here, fec0 to feff in the next test.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) {
        return Kind::LinkLocal;  // fe80::/10
    }
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) {
        return Kind::Private;  // fec0::/10, the former site-local range
    }
    // Clearing the lowest bit lets fc and fd both match, which is the whole /7.
    if ((b[0] & 0xfe) == 0xfc) {
        return Kind::Private;  // fc00::/7, unique local
    }
    if (std::memcmp(b, kZero, 12) == 0) {
        return Kind::Reserved;  // the former IPv4-compatible form
    }
    return Kind::Public;
}

std::string Describe(Kind kind) {
    switch (kind) {
        case Kind::Private:
            return CauseText("a private address");
        case Kind::SharedNat:
            return CauseText("a carrier-grade NAT address");
        case Kind::Loopback:
            return CauseText("a loopback address");
        case Kind::LinkLocal:
            return CauseText("a link-local address");
        case Kind::Multicast:
            return CauseText("a multicast address");
        case Kind::Broadcast:
            return CauseText("the broadcast address");
        case Kind::Unspecified:
            return CauseText("an unspecified address");
        case Kind::Reserved:
            return CauseText("a reserved address");
        case Kind::Public:
            break;
    }
    return "";
}

}  // namespace

std::string NonPublicAddressReason(const std::string& address, bool allowPrivate) {
    Kind kind = Kind::Public;
    unsigned char bytes[16] = {};
    // inet_pton accepts no blanks around the address, so the text must be trimmed before it comes
    // here. It writes in network order, which makes bytes[0] the first octet; an IPv4 address
    // fills only the first four bytes.
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
        kind = Classify4(V4(bytes[0], bytes[1], bytes[2], bytes[3]));
    } else if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
        kind = Classify6(bytes);
    } else {
        return {};  // not an address at all: the caller's own check refuses it
    }
    if (kind == Kind::Public ||
        (allowPrivate && (kind == Kind::Private || kind == Kind::SharedNat))) {
        return {};
    }
    // Each verdict says which setting would change it, or that none would.
    std::string reason;
    if (kind == Kind::Private || kind == Kind::SharedNat) {
        reason = CauseText(
            "the check page answered %1 %2: it must run outside your network, or tick Accept "
            "private addresses in the settings (Private addresses=Vrai) for a check page inside it",
            {Describe(kind), address});
    } else if (kind == Kind::Loopback) {
        // What a page on this machine, or behind a proxy on it, sees.
        reason = CauseText(
            "the check page answered %1 %2, this machine's own: the check page runs on this "
            "machine or behind a proxy on it; a loopback address is never accepted, not even with "
            "Accept private addresses (Private addresses=Vrai): put the check page on a server "
            "outside your network",
            {Describe(kind), address});
    } else {
        reason = CauseText(
            "the check page answered %1 %2: it must run outside your network; such an address is "
            "never accepted, not even with Accept private addresses (Private addresses=Vrai)",
            {Describe(kind), address});
    }
    return reason;
}

std::string TrimmedAnswer(const std::string& body) {
    const char* blanks = " \t\r\n";
    const std::size_t first = body.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return body.substr(first, body.find_last_not_of(blanks) - first + 1);
}

std::string WithoutIpv4Mapping(const std::string& address) {
    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    unsigned char bytes[16] = {};
    if (address.find(':') == std::string::npos ||
        inet_pton(AF_INET6, address.c_str(), bytes) != 1 ||
        std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) != 0) {
        return address;
    }
    char text[INET_ADDRSTRLEN] = {};
    // The IPv4 address is the last four of the sixteen bytes.
    if (inet_ntop(AF_INET, bytes + 12, text, sizeof text) == nullptr) {
        return address;
    }
    return text;
}

FetchResult JudgedAnswer(FetchResult fetched, bool allowPrivate) {
    if (!fetched.ok) {
        return fetched;
    }
    // Trimming comes first because the mapping is recognised by inet_pton, which refuses
    // surrounding blanks. Both come before the verdict, so the address judged is the very text
    // stored in the body.
    std::string address = WithoutIpv4Mapping(TrimmedAnswer(fetched.body));
    std::string refused = NonPublicAddressReason(address, allowPrivate);
    if (!refused.empty()) {
        return FetchResult{false, {}, std::move(refused)};
    }
    fetched.body = std::move(address);
    return fetched;
}

bool SameAddress(const std::string& a, const std::string& b) {
    // Sized for IPv6 and zeroed: an IPv4 address writes four bytes only, and the other twelve must
    // be equal for the comparison over the full size to hold.
    unsigned char first[sizeof(in6_addr)] = {};
    unsigned char second[sizeof(in6_addr)] = {};
    for (int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, a.c_str(), first) == 1) {
            return inet_pton(family, b.c_str(), second) == 1 &&
                   std::memcmp(first, second, sizeof first) == 0;
        }
    }
    return a == b;
}
