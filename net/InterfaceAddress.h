// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/AddressSource.h"
#include "net/KernelAddresses.h"

// The interface source: this machine's own global address on the interface
// of its default route, from the kernel over rtnetlink.

// One default route (a route to 0/0 or ::/0 of the main table).
struct DefaultRoute {
    int family = 0;  // AF_INET or AF_INET6
    std::uint32_t interfaceIndex = 0;
    std::uint32_t priority = 0;  // the metric: the lowest one is taken
};

// The default routes in size bytes of a route dump (RTM_NEWROUTE messages).
// Any input is safe: what is cut short or malformed ends the reading, and
// other routes and messages are passed over. done is set on NLMSG_DONE and
// error on an NLMSG_ERROR that is no acknowledgement.
std::vector<DefaultRoute> ParseDefaultRoutes(const unsigned char* data, std::size_t size,
                                             bool* done = nullptr, int* error = nullptr);

// The default routes of this machine now; nullopt with why in cause when the
// kernel cannot be asked. Bounded by a second.
std::optional<std::vector<DefaultRoute>> ReadDefaultRoutes(std::string* cause = nullptr);

// The address of family (AF_INET or AF_INET6) that the interface index
// (called name in causes) holds for the world, from own: a global, usable
// address; for IPv6 a stable one (never a temporary address), the one
// preferred longest when the interface holds several prefixes; a public one
// before one that is not. Failed, naming the interface, when it holds none.
SourceAnswer InterfaceAddressOf(int family, std::uint32_t index, const std::string& name,
                                const std::vector<KernelAddress>& own);

// The interface source's answer over family, read from the kernel: the
// default route of the family (Any: IPv4 when its interface holds a public
// address, otherwise IPv6), then its interface's address.
SourceAnswer ReadInterfaceAddress(IpFamily family);
