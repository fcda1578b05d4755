// SPDX-License-Identifier: GPL-3.0-or-later
// [HTTP] IPv6 suffix as the settings file may hold it, any bytes at all, and
// the address it makes. Input: the value; its first half also serves as the
// address the suffix is put on.
//
// Properties: a value is taken or refused with one line that names the key,
// never both; what it makes is an IPv6 address in its canonical form whose
// lower 64 bits are the suffix's.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "config/Ipv6Suffix.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const SuffixReading reading = ReadIpv6Suffix(value);
    FUZZ_REQUIRE(!(reading.identifier && !reading.problem.empty()), "both");
    if (!reading.problem.empty()) {
        FUZZ_REQUIRE(reading.problem.rfind("[HTTP] IPv6 suffix=", 0) == 0, reading.problem);
    }
    const std::string address = CanonicalAddress(value.substr(0, value.size() / 2));
    if (!reading.identifier) {
        return 0;
    }
    for (const std::string& base : {address, std::string("2001:db8:1:2::1")}) {
        const auto made = WithInterfaceIdentifier(base, *reading.identifier);
        if (!made) {
            continue;
        }
        unsigned char bytes[16] = {};
        FUZZ_REQUIRE(inet_pton(AF_INET6, made->c_str(), bytes) == 1, *made);
        FUZZ_REQUIRE(CanonicalAddress(*made) == *made, *made);
        FUZZ_REQUIRE(std::memcmp(bytes + 8, reading.identifier->data(), 8) == 0, *made);
    }
    return 0;
}
