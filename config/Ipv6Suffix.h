// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>

// [HTTP] IPv6 suffix: the interface identifier of another host on this
// machine's network. What is published for IPv6 is then the /64 prefix of
// this machine's address with that identifier: the prefix changes with the
// provider's announcements, the host part stays the other host's.

// The lower 64 bits of the address a suffix stands for.
using InterfaceIdentifier = std::array<unsigned char, 8>;

struct SuffixReading {
    // Set when the value is a valid interface identifier.
    std::optional<InterfaceIdentifier> identifier;
    // Not valid: why, naming the setting and saying what to write.
    std::string problem;
};

// An empty value is no suffix (neither identifier nor problem). Anything
// else must be an IPv6 address whose upper 64 bits are zero and whose lower
// 64 are not all zero, such as "::1234:5678:9abc:def0".
SuffixReading ReadIpv6Suffix(const std::string& value);

// The text of an IPv4 or IPv6 address in its canonical form (RFC 5952 for
// IPv6: lower case, leading zeros dropped, the longest run of two or more
// zero groups shortened to "::"); any other text as it is.
std::string CanonicalAddress(const std::string& address);

// The /64 prefix of address (an IPv6 address) with identifier, canonical;
// nullopt when address is not an IPv6 address.
std::optional<std::string> WithInterfaceIdentifier(const std::string& address,
                                                   const InterfaceIdentifier& identifier);
