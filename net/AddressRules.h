// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ports/TransferTypes.h"

// Which answers of the check page can be the machine's public address. A page
// behind a reverse proxy or on the local network answers the address it sees,
// which is then a private, loopback or other non-public one, and publishing it
// would break every link to the site.

// Empty when address (the bare text of one IPv4 or IPv6 address) can be a
// public address; otherwise one line saying what it is, what to do and which
// setting would accept it, e.g. "the check page answered a private address
// 192.168.1.2: it must run outside your network, or tick Accept private
// addresses in the settings (Private addresses=Vrai) for a check page inside
// it"; a loopback answer says that it comes from this machine. Private ranges (10/8, 172.16/12,
// 192.168/16, fc00::/7) and carrier-grade NAT (100.64/10) pass when allowPrivate is true, for an
// intranet. Loopback, link-local, multicast, broadcast, unspecified and
// reserved addresses never pass. An IPv4-mapped IPv6 address is judged as its
// IPv4 address. The documentation ranges (192.0.2/24, 198.51.100/24,
// 203.0.113/24, 2001:db8::/32) pass: tests and demonstrations use them.
std::string NonPublicAddressReason(const std::string& address, bool allowPrivate);

// An answer of the check page without the blanks and line breaks around it
// (" \t\r\n"), which pages add and which are no part of the address.
std::string TrimmedAnswer(const std::string& body);

// An IPv4-mapped IPv6 address ("::ffff:203.0.113.7", in any spelling) as the
// IPv4 address it stands for; any other text as it is. A dual-stack server
// sees an IPv4 caller that way, but the caller is the IPv4 address.
std::string WithoutIpv4Mapping(const std::string& address);

// Whether two texts are one address however each is spelled: "2001:DB8::1"
// and "2001:db8:0:0::1" are the same machine. Text that is no address is the
// same only as the same text.
bool SameAddress(const std::string& a, const std::string& b);

// A fetch of the check page as every check takes it (the console, --check and
// the settings window's test alike): when it answered an address that can be
// the public one, the result holds it trimmed; otherwise the fetch failed,
// with the cause. An IPv4-mapped answer holds its IPv4 address.
FetchResult JudgedAnswer(FetchResult fetched, bool allowPrivate);
