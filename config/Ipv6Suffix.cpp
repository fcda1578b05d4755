// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Ipv6Suffix.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// Turns address text into its 16 network-order bytes and back, so checks and edits work on bytes
// rather than on spelling. ReadIpv6Suffix reduces a setting's value to the 8 identifier bytes that
// WithInterfaceIdentifier lays over the lower half of an address. That function and
// CanonicalAddress both produce their IPv6 text here, where an empty result means the conversion
// failed.
std::string Ipv6Text(const unsigned char* bytes) {
    // glibc's inet_ntop writes the RFC 5952 form: lower-case hex, no leading
    // zeros, the first longest run of at least two zero groups as "::".
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, bytes, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

}  // namespace

SuffixReading ReadIpv6Suffix(const std::string& value) {
    SuffixReading reading;
    if (value.empty()) {
        return reading;
    }
    const std::string named = "[HTTP] IPv6 suffix=" + value;
    const std::string example = ", such as ::1234:5678:9abc:def0";
    unsigned char bytes[16] = {};
    // inet_pton takes the whole string or nothing, so "::1/64" or a "%eth0" zone is refused here.
    if (inet_pton(AF_INET6, value.c_str(), bytes) != 1) {
        reading.problem = named +
                          " is not an IPv6 interface identifier: write the host part as an "
                          "IPv6 address whose first four groups are zero" +
                          example;
        return reading;
    }
    const auto zero = [](const unsigned char* from, const unsigned char* to) {
        return std::all_of(from, to, [](unsigned char b) { return b == 0; });
    };
    // Bytes 0 to 7 are the prefix: "2001:db8::1" starts with 0x20 and is refused, while "::1"
    // passes with its 1 in byte 15.
    if (!zero(bytes, bytes + 8)) {
        reading.problem = named +
                          " is not an interface identifier: its first four groups (the "
                          "prefix) must be zero, since the prefix is this machine's; write "
                          "the host part alone" +
                          example;
        return reading;
    }
    if (zero(bytes + 8, bytes + 16)) {
        reading.problem = named +
                          " is all zero, which names no host: write the host part of the "
                          "other host's address" +
                          example;
        return reading;
    }
    InterfaceIdentifier identifier{};
    std::memcpy(identifier.data(), bytes + 8, identifier.size());
    reading.identifier = identifier;
    return reading;
}

std::string CanonicalAddress(const std::string& address) {
    unsigned char bytes[16] = {};
    if (address.find(':') != std::string::npos) {
        if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
            return address;
        }
        std::string text = Ipv6Text(bytes);
        return text.empty() ? address : text;
    }
    char text[INET_ADDRSTRLEN] = {};
    // AF_INET fills only the first 4 of the 16 bytes, and inet_ntop reads back just those.
    if (inet_pton(AF_INET, address.c_str(), bytes) != 1 ||
        inet_ntop(AF_INET, bytes, text, sizeof text) == nullptr) {
        return address;
    }
    return text;
}

std::optional<std::string> WithInterfaceIdentifier(const std::string& address,
                                                   const InterfaceIdentifier& identifier) {
    unsigned char bytes[16] = {};
    if (address.find(':') == std::string::npos ||
        inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return std::nullopt;
    }
    // Overwrites bytes 8 to 15 only: 2001:db8:1:2::5 with the identifier of ::a:b:c:d becomes
    // 2001:db8:1:2:a:b:c:d.
    std::memcpy(bytes + 8, identifier.data(), identifier.size());
    std::string text = Ipv6Text(bytes);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}
