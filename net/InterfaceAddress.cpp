// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/InterfaceAddress.h"
#include "base/Catalogue.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "net/AddressRules.h"

namespace {

// Headers are copied out before they are read: a buffer from a socket (or a
// fuzzer) promises no alignment.
template <typename T>
T ReadAt(const unsigned char* at) {
    // Copies sizeof(T) bytes without looking at how many are left, so a caller must compare the
    // remaining size with sizeof(T) first, as the loops and length checks below do.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Netlink pads messages and attributes to four bytes, and the padding is not counted in their
// length fields. Rounding up gives the start of the next one: 5 becomes 8, while 8 stays 8.
constexpr std::size_t Align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// One RTM_NEWROUTE body: a default route of the main table, or nothing.
std::optional<DefaultRoute> ReadRoute(const unsigned char* body, std::size_t size) {
    // The fixed route header must be there in full before it is copied out; a shorter body is no
    // route.
    if (size < sizeof(rtmsg)) {
        return std::nullopt;
    }
    const auto route = ReadAt<rtmsg>(body);
    // A destination length of 0 is what makes a route the default one. Asking for unicast drops
    // entries such as unreachable or blackhole defaults, which lead to no interface.
    if ((route.rtm_family != AF_INET && route.rtm_family != AF_INET6) || route.rtm_dst_len != 0 ||
        route.rtm_type != RTN_UNICAST) {
        return std::nullopt;
    }
    DefaultRoute found;
    found.family = route.rtm_family;
    // The header's table field has eight bits, so a larger table id fits only in RTA_TABLE. The
    // header's value is the starting point, and the attribute replaces it when present.
    std::uint32_t table = route.rtm_table;
    std::size_t at = Align4(sizeof(rtmsg));
    while (at + sizeof(rtattr) <= size) {
        const auto attribute = ReadAt<rtattr>(body + at);
        // A length below the attribute's own header could be 0 and would leave the loop standing
        // still; one past the end would read outside the body. Either ends the reading, and what
        // was found until then is still judged below.
        if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > size) {
            break;
        }
        const unsigned char* data = body + at + Align4(sizeof(rtattr));
        const std::size_t length = attribute.rta_len - Align4(sizeof(rtattr));
        // The attributes used below start with a 32-bit value, so one with a smaller payload is
        // passed over instead of being read past its end.
        if (length >= sizeof(std::uint32_t)) {
            switch (attribute.rta_type) {
                case RTA_TABLE:
                    table = ReadAt<std::uint32_t>(data);
                    break;
                case RTA_OIF:
                    found.interfaceIndex = ReadAt<std::uint32_t>(data);
                    break;
                case RTA_PRIORITY:
                    found.priority = ReadAt<std::uint32_t>(data);
                    break;
                case RTA_MULTIPATH:
                    // Several next hops: the first one's interface.
                    if (found.interfaceIndex == 0 && length >= sizeof(rtnexthop)) {
                        found.interfaceIndex =
                            static_cast<std::uint32_t>(ReadAt<rtnexthop>(data).rtnh_ifindex);
                    }
                    break;
                default:
                    break;
            }
        }
        // Step over the padding too: an interface attribute has 4 bytes of header and 4 of value,
        // so the next one starts 8 bytes on.
        at += Align4(attribute.rta_len);
    }
    // Checked after the loop because RTA_TABLE and the interface may come in either order. Index 0
    // means that no interface was named, since the kernel numbers interfaces from 1.
    if (table != RT_TABLE_MAIN || found.interfaceIndex == 0) {
        return std::nullopt;
    }
    return found;
}

// The name goes into messages, while the choice of an address goes by index. An interface may
// vanish after the routes were read; index 7 then shows as "interface 7" instead of failing the
// whole answer.
std::string InterfaceName(std::uint32_t index) {
    char name[IF_NAMESIZE] = {};
    if (if_indextoname(index, name) == nullptr) {
        return "interface " + std::to_string(index);
    }
    return name;
}

// The family must be tested first: IFA_F_TEMPORARY is the same bit as IFA_F_SECONDARY, which on an
// IPv4 address marks a second address of a subnet and says nothing about privacy addresses.
bool Stable(const KernelAddress& address) {
    return address.family != AF_INET6 || (address.flags & IFA_F_TEMPORARY) == 0;
}

}  // namespace

std::vector<DefaultRoute> ParseDefaultRoutes(const unsigned char* data, std::size_t size,
                                             bool* done, int* error) {
    std::vector<DefaultRoute> routes;
    std::size_t at = 0;
    // One buffer can hold many messages, so this walks from header to header until less than a
    // whole header is left.
    while (at + sizeof(nlmsghdr) <= size) {
        const auto header = ReadAt<nlmsghdr>(data + at);
        // Same guard as for attributes: a length below the header's size would not move the walk
        // on, and one beyond the buffer would read outside it.
        if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > size) {
            break;
        }
        const unsigned char* body = data + at + Align4(sizeof(nlmsghdr));
        const std::size_t length = header.nlmsg_len - Align4(sizeof(nlmsghdr));
        if (header.nlmsg_type == NLMSG_DONE) {
            if (done != nullptr) {
                *done = true;
            }
            // The end marker closes the dump, so nothing behind it is read.
            break;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            if (length >= sizeof(int) && error != nullptr) {
                // The kernel sends the negative errno; the extreme value has
                // no positive twin.
                const int sent = ReadAt<int>(body);
                *error = sent <= 0 && sent != INT32_MIN ? -sent : EPROTO;
            }
            // Error 0 is an acknowledgement, so the walk goes on; a real error ends it, with the
            // routes found so far still returned.
            if (error != nullptr && *error != 0) {
                break;
            }
        } else if (header.nlmsg_type == RTM_NEWROUTE) {
            // A route that ReadRoute turns down, for instance one of another table, is left out
            // without ending the walk.
            if (auto route = ReadRoute(body, length)) {
                routes.push_back(*route);
            }
        }
        at += Align4(header.nlmsg_len);
    }
    return routes;
}

std::optional<std::vector<DefaultRoute>> ReadDefaultRoutes(std::string* cause) {
    rtmsg message{};
    // AF_UNSPEC asks for the routes of both families in one dump; the caller filters by
    // DefaultRoute::family.
    message.rtm_family = AF_UNSPEC;
    std::vector<DefaultRoute> routes;
    // DumpKernelTable hands over the dump buffer by buffer. The lambda adds the routes of each
    // buffer to the list and reports the end or an error back, which decides whether another
    // buffer is awaited.
    const std::string failed =
        DumpKernelTable(RTM_GETROUTE, &message, sizeof message, "route list",
                        [&routes](const unsigned char* data, std::size_t size) {
                            DumpBatch batch;
                            std::vector<DefaultRoute> parsed =
                                ParseDefaultRoutes(data, size, &batch.done, &batch.kernelError);
                            routes.insert(routes.end(), parsed.begin(), parsed.end());
                            return batch;
                        });
    // On failure DumpKernelTable leaves the reason in errno, which is read here for the text.
    // Routes already gathered are dropped, since a partial list could lack the route with the
    // lowest metric.
    if (!failed.empty()) {
        if (cause != nullptr) {
            *cause = CauseText("cannot read this machine's routes from the kernel: %1 (%2)",
                               {failed, std::strerror(errno)});
        }
        return std::nullopt;
    }
    return routes;
}

SourceAnswer InterfaceAddressOf(int family, std::uint32_t index, const std::string& name,
                                const std::vector<KernelAddress>& own) {
    // One pass keeps the best candidate so far. The pointer goes into own, which must stay
    // unchanged until the address is turned into text at the end.
    const KernelAddress* best = nullptr;
    bool bestPublic = false;
    for (const KernelAddress& address : own) {
        if (address.family != family || address.interfaceIndex != index || address.removed ||
            !address.global() || !address.usable() || !Stable(address)) {
            continue;
        }
        // An empty reason means the address is public. With a private address preferred for 86400
        // s and a public one for 3600 s, the public one is taken; lifetimes are compared only
        // between two of the same sort, and on a tie the first one listed stays.
        const bool isPublic = NonPublicAddressReason(address.text(), false).empty();
        // A public address before one that is not; then, of several prefixes,
        // the one that stays preferred longest (the newest announcement).
        if (best == nullptr || (isPublic && !bestPublic) ||
            (isPublic == bestPublic && address.preferredSeconds > best->preferredSeconds)) {
            best = &address;
            bestPublic = isPublic;
        }
    }
    SourceAnswer answer;
    answer.teller = name;
    answer.fromInterface = true;
    // Each family has its own text because only IPv6 also asks for a stable address: an interface
    // with nothing but temporary IPv6 addresses ends here too.
    if (best == nullptr) {
        answer.cause =
            family == AF_INET
                ? CauseText(
                      "%1, the interface of the default IPv4 route, holds no usable global "
                      "IPv4 address; wait until it is connected, or use the check page",
                      {name})
                : CauseText(
                      "%1, the interface of the default IPv6 route, holds no usable global "
                      "stable IPv6 address; wait until it is connected, or use the check "
                      "page",
                      {name});
        return answer;
    }
    answer.ok = true;
    answer.address = best->text();
    return answer;
}

namespace {

SourceAnswer ReadOneFamily(IpFamily family) {
    const int wanted = family == IpFamily::V4 ? AF_INET : AF_INET6;
    const char* named = family == IpFamily::V4 ? "IPv4" : "IPv6";
    SourceAnswer answer;
    // Set before the first step that can fail, so that a failed answer also says it came from the
    // interface source.
    answer.fromInterface = true;
    std::string cause;
    const auto routes = ReadDefaultRoutes(&cause);
    if (!routes) {
        answer.cause = cause;
        return answer;
    }
    const DefaultRoute* chosen = nullptr;
    for (const DefaultRoute& route : *routes) {
        // The lowest metric wins: of 100 and 600, the route with 100 is taken. With equal metrics
        // the first one in the dump stays, because the comparison is strict.
        if (route.family == wanted && (chosen == nullptr || route.priority < chosen->priority)) {
            chosen = &route;
        }
    }
    if (chosen == nullptr) {
        answer.cause = CauseText(
            "this machine has no default %1 route, so no interface holds its public %2 address; "
            "connect it, or use the check page",
            {named, named});
        return answer;
    }
    // Addresses are read after the routes, in a second dump, so the two lists are not one
    // snapshot. If the interface lost its address in between, InterfaceAddressOf answers with its
    // failure text.
    const auto addresses = ReadKernelAddresses(&cause);
    if (!addresses) {
        answer.cause = cause;
        return answer;
    }
    return InterfaceAddressOf(wanted, chosen->interfaceIndex, InterfaceName(chosen->interfaceIndex),
                              *addresses);
}

}  // namespace

SourceAnswer ReadInterfaceAddress(IpFamily family) {
    if (family != IpFamily::Any) {
        return ReadOneFamily(family);
    }
    SourceAnswer four = ReadOneFamily(IpFamily::V4);
    if (four.ok && NonPublicAddressReason(four.address, false).empty()) {
        return four;
    }
    SourceAnswer six = ReadOneFamily(IpFamily::V6);
    // IPv6 replaces the IPv4 answer only when it is public. Otherwise the IPv4 answer goes back as
    // it is, be it a non-public address or a failure with its cause, and the cause from IPv6 is
    // not reported.
    return six.ok && NonPublicAddressReason(six.address, false).empty() ? six : four;
}
