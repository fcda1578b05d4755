// SPDX-License-Identifier: GPL-3.0-or-later
// Answers of the check page that cannot be the machine's public address.
#include <gtest/gtest.h>

#include "net/AddressRules.h"

namespace {

TEST(AddressRules, EachKindOfNonPublicAddressIsNamed) {
    struct Row {
        const char* address;
        const char* kind;  // nullptr: public
        bool passesWhenPrivateAllowed;
    };
    const Row rows[] = {
        // Public, and the documentation ranges that tests and demos use.
        {"8.8.8.8", nullptr, true},
        {"192.0.2.10", nullptr, true},
        {"198.51.100.1", nullptr, true},
        {"203.0.113.7", nullptr, true},
        {"2001:db8::7", nullptr, true},
        {"2a00:1450:4007:80e::200e", nullptr, true},
        {"::ffff:203.0.113.7", nullptr, true},
        // The edges of the private ranges.
        {"9.255.255.255", nullptr, true},
        {"10.0.0.5", "a private address", true},
        {"10.255.255.255", "a private address", true},
        {"11.0.0.0", nullptr, true},
        {"172.15.255.255", nullptr, true},
        {"172.16.0.1", "a private address", true},
        {"172.31.255.255", "a private address", true},
        {"172.32.0.0", nullptr, true},
        {"192.168.1.2", "a private address", true},
        {"192.169.0.1", nullptr, true},
        {"fc00::1", "a private address", true},
        {"fd12:3456::1", "a private address", true},
        {"fe00::1", nullptr, true},
        {"100.63.255.255", nullptr, true},
        {"100.64.0.1", "a carrier-grade NAT address", true},
        {"100.127.255.255", "a carrier-grade NAT address", true},
        {"100.128.0.0", nullptr, true},
        // Never the public address, whatever the setting.
        {"127.0.0.1", "a loopback address", false},
        {"127.8.9.10", "a loopback address", false},
        {"::1", "a loopback address", false},
        {"169.254.3.4", "a link-local address", false},
        {"fe80::1", "a link-local address", false},
        {"febf::1", "a link-local address", false},
        {"224.0.0.1", "a multicast address", false},
        {"239.255.255.250", "a multicast address", false},
        {"ff02::1", "a multicast address", false},
        {"255.255.255.255", "the broadcast address", false},
        {"0.0.0.0", "an unspecified address", false},
        {"::", "an unspecified address", false},
        {"240.0.0.1", "a reserved address", false},
        // IPv4-mapped IPv6 is judged as its IPv4 address.
        {"::ffff:192.168.1.2", "a private address", true},
        {"::ffff:127.0.0.1", "a loopback address", false},
        {"::ffff:100.64.0.1", "a carrier-grade NAT address", true},
    };
    // Each verdict names the setting that would accept the answer, or says
    // that none would; a loopback answer says where the page must run.
    const std::string privateTail =
        ": it must run outside your network, or tick Accept private addresses in the settings "
        "(Private addresses=Vrai) for a check page inside it";
    const std::string loopbackTail =
        ", this machine's own: the check page runs on this machine or behind a proxy on it; a "
        "loopback address is never accepted, not even with Accept private addresses (Private "
        "addresses=Vrai): put the check page on a server outside your network";
    const std::string neverTail =
        ": it must run outside your network; such an address is never accepted, not even with "
        "Accept private addresses (Private addresses=Vrai)";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        const std::string reason = NonPublicAddressReason(row.address, false);
        if (row.kind == nullptr) {
            EXPECT_EQ(reason, "");
        } else {
            const std::string kind = row.kind;
            const std::string& tail = row.passesWhenPrivateAllowed   ? privateTail
                                      : kind == "a loopback address" ? loopbackTail
                                                                     : neverTail;
            EXPECT_EQ(reason, "the check page answered " + kind + " " + row.address + tail);
        }
        const std::string allowed = NonPublicAddressReason(row.address, true);
        EXPECT_EQ(allowed.empty(), row.passesWhenPrivateAllowed);
        if (!row.passesWhenPrivateAllowed) {
            EXPECT_EQ(allowed, reason) << "the same reason with the box ticked";
        }
    }
}

}  // namespace

namespace {

// A dual-stack server (PHP's on [::], nginx with ipv6only=off) sees an IPv4
// caller as a mapped address; the caller, and what is published, is IPv4.
TEST(AddressRules, AnIpv4MappedAnswerIsItsIpv4Address) {
    const struct {
        const char* body;
        const char* published;  // nullptr: refused
    } rows[] = {
        {"::ffff:203.0.113.7\r\n", "203.0.113.7"},
        {"  ::FFFF:198.51.100.20", "198.51.100.20"},
        {"0:0:0:0:0:ffff:cb00:7107", "203.0.113.7"},
        {"::ffff:192.168.1.2", nullptr},
        {"::ffff:127.0.0.1", nullptr},
        // Neither mapped nor changed.
        {"2001:db8::ffff:203.0.113.7", "2001:db8::ffff:203.0.113.7"},
        {"::ffff:0:203.0.113.7", "::ffff:0:203.0.113.7"},
        {"203.0.113.7", "203.0.113.7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const FetchResult judged = JudgedAnswer(FetchResult{true, row.body, {}}, false);
        ASSERT_EQ(judged.ok, row.published != nullptr) << judged.cause;
        if (row.published != nullptr) {
            EXPECT_EQ(judged.body, row.published);
        } else {
            EXPECT_EQ(judged.cause.find("::ffff"), std::string::npos) << judged.cause;
        }
    }
}

}  // namespace
