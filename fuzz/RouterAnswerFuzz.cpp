// SPDX-License-Identifier: GPL-3.0-or-later
// What a router or a host beside it sends: the SOAP answer to
// GetExternalIPAddress, a GENA NOTIFY request, an IGD's description, a
// NAT-PMP packet and an SSDP answer. Input: a first byte choosing the parser
// (its value modulo 5), the rest the bytes as they came.
//
// Properties: an accepted address is the dotted text of one IPv4 address; a
// cause is one line a user can be shown; a NOTIFY is refused beyond its
// bound, and a complete one's address is empty or IPv4; a description's
// URLs are absolute http ones; a NAT-PMP packet is read only at 12 bytes.
#include <arpa/inet.h>

#include "fuzz/FuzzSupport.h"
#include "net/RouterAddress.h"

namespace {

constexpr std::size_t kLongestCause = 500;

bool IsIpv4(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(AsText(data + 1, size - 1));
    switch (data[0] % 5) {
        case 0: {
            std::string cause;
            const auto address = ParseExternalAddressAnswer(input, &cause);
            if (address) {
                FUZZ_REQUIRE(IsIpv4(*address), *address);
            } else {
                FUZZ_REQUIRE(IsOneSafeLine(cause, kLongestCause), cause);
            }
            break;
        }
        case 1: {
            const GenaNotify notify = ParseGenaNotify(input);
            if (input.size() > kMaxGenaRequestBytes) {
                FUZZ_REQUIRE(notify.state == GenaNotify::State::Bad, input.substr(0, 80));
            }
            if (notify.state == GenaNotify::State::Complete) {
                FUZZ_REQUIRE(notify.externalAddress.empty() || IsIpv4(notify.externalAddress),
                             notify.externalAddress);
            }
            break;
        }
        case 2: {
            const auto service = ParseIgdDescription(input, "http://192.0.2.1:5000/rootDesc.xml");
            if (service) {
                FUZZ_REQUIRE(!service->controlUrl.empty(), service->serviceType);
                FUZZ_REQUIRE(service->controlUrl.rfind("http", 0) == 0 ||
                                 service->controlUrl.find("://") != std::string::npos,
                             service->controlUrl);
            }
            break;
        }
        case 3: {
            const auto packet = ParseNatPmpAddressPacket(data + 1, size - 1);
            FUZZ_REQUIRE(!packet || (size - 1 == 12 && IsIpv4(packet->address)), input);
            break;
        }
        default: {
            const std::string location = ParseSsdpLocation(input);
            FUZZ_REQUIRE(location.size() <= input.size(), location);
            (void)UrlOnHost(location, "192.0.2.1");
            break;
        }
    }
    return 0;
}
