// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's route dump (rtnetlink RTM_NEWROUTE, a dump's end and errors)
// as a socket hands it over, any bytes at all; and the interface's choice of
// its address among the address messages read from the same bytes. Input:
// the buffer received.
//
// Properties: every default route read is IPv4 or IPv6 on an interface; the
// interface's answer is one of the addresses read, or a cause of one line.
#include <sys/socket.h>

#include "fuzz/FuzzSupport.h"
#include "net/InterfaceAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool done = false;
    int error = 0;
    const std::vector<DefaultRoute> routes = ParseDefaultRoutes(data, size, &done, &error);
    for (const DefaultRoute& route : routes) {
        FUZZ_REQUIRE(route.family == AF_INET || route.family == AF_INET6, "family");
        FUZZ_REQUIRE(route.interfaceIndex != 0, "interface");
    }
    const AddressMessages messages = ParseAddressMessages(data, size);
    for (int family : {AF_INET, AF_INET6}) {
        for (const DefaultRoute& route : routes) {
            const SourceAnswer answer =
                InterfaceAddressOf(family, route.interfaceIndex, "eth0", messages.addresses);
            if (!answer.ok) {
                FUZZ_REQUIRE(IsOneSafeLine(answer.cause, 400), answer.cause);
                continue;
            }
            bool known = false;
            for (const KernelAddress& address : messages.addresses) {
                known = known || address.text() == answer.address;
            }
            FUZZ_REQUIRE(known, answer.address);
        }
    }
    return 0;
}
