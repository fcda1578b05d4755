// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of the address sources that need no network: the IPv6 suffix's
// reading and the canonical form, the interface's choice of its address, and
// the default routes read from a route dump.
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/Ipv6Suffix.h"
#include "net/AddressSource.h"
#include "net/InterfaceAddress.h"

namespace {

// Feeds hand-built text, address lists and route messages to the address-source helpers and
// compares what they return, so the results do not depend on the machine's own interfaces or
// routes. The text tests pair an input with the exact form or refusal expected. The interface
// tests start from data shaped like the kernel's: Address() makes one entry of an address list,
// and Dump lays netlink messages end to end in a byte buffer for ParseDefaultRoutes. A Dump has to
// be filled in message order, with the closing message last.
TEST(Ipv6Suffix, OnlyAnInterfaceIdentifierIsTakenAndARefusalNamesTheSetting) {
    const struct {
        const char* value;
        bool valid;
        const char* problem;  // a part of the refusal
    } rows[] = {
        {"", false, ""},  // no suffix: neither taken nor refused
        {"::1234:5678:9abc:def0", true, ""},
        {"::1", true, ""},
        {"0:0:0:0:1:2:3:4", true, ""},
        {"::ABCD:0:0:1", true, ""},
        {"2001:db8::1", false, "its first four groups (the prefix) must be zero"},
        {"::", false, "is all zero"},
        {"0:0:0:0:0:0:0:0", false, "is all zero"},
        {"203.0.113.7", false, "is not an IPv6 interface identifier"},
        {"::1234:5678:9abc:def0/64", false, "is not an IPv6 interface identifier"},
        {"banana", false, "is not an IPv6 interface identifier"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const SuffixReading reading = ReadIpv6Suffix(row.value);
        EXPECT_EQ(reading.identifier.has_value(), row.valid);
        // The empty value is a third state: it gives no identifier and no problem either, so its
        // valid=false must not lead to the refusal checks below.
        if (row.valid || std::string(row.value).empty()) {
            EXPECT_EQ(reading.problem, "");
        } else {
            // rfind from position 0 matches at the start or not at all, so the refusal must open
            // with the setting and the value as typed, such as "[HTTP] IPv6 suffix=::".
            EXPECT_EQ(reading.problem.rfind(std::string("[HTTP] IPv6 suffix=") + row.value, 0), 0u)
                << reading.problem;
            EXPECT_NE(reading.problem.find(row.problem), std::string::npos) << reading.problem;
            EXPECT_NE(reading.problem.find("::1234:5678:9abc:def0"), std::string::npos);
        }
    }
}

TEST(Ipv6Suffix, AddressesAreWrittenInTheirCanonicalForm) {
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"2001:0db8::0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // the first of two equal runs
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},           // the longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"::ffff:203.0.113.7", "::ffff:203.0.113.7"},
        {"203.0.113.7", "203.0.113.7"},
        {"not an address", "not an address"},
    };
    for (const auto& row : rows) {
        // The last rows pass through: an IPv4 address has nothing to shorten, and text that is no
        // address comes back unchanged.
        EXPECT_EQ(CanonicalAddress(row.in), row.out) << row.in;
    }
    // The identifier replaces the low 64 bits and the prefix stays: 2001:db8:1:2 is kept, and
    // aaaa:bbbb:cccc:dddd gives way to 1234:5678:9abc:def0. The result is canonical too, hence the
    // lower-case db8.
    const SuffixReading suffix = ReadIpv6Suffix("::1234:5678:9abc:def0");
    ASSERT_TRUE(suffix.identifier.has_value());
    EXPECT_EQ(WithInterfaceIdentifier("2001:DB8:1:2:aaaa:bbbb:cccc:dddd", *suffix.identifier),
              std::optional<std::string>("2001:db8:1:2:1234:5678:9abc:def0"));
    // Zero groups are compressed after the join: the prefix 2001:db8:0:0 and the identifier
    // 0:0:0:1 form one run of five, written 2001:db8::1.
    const SuffixReading one = ReadIpv6Suffix("::1");
    ASSERT_TRUE(one.identifier.has_value());
    EXPECT_EQ(WithInterfaceIdentifier("2001:db8::abcd", *one.identifier),
              std::optional<std::string>("2001:db8::1"));
    // An IPv4 address has no interface identifier to replace, so the result is nullopt and not the
    // address unchanged.
    EXPECT_EQ(WithInterfaceIdentifier("203.0.113.7", *one.identifier), std::nullopt);
}

TEST(AddressSource, TheSettingsWordsNameTheKinds) {
    EXPECT_EQ(ReadSourceKind("Router"), SourceKind::Router);
    EXPECT_EQ(ReadSourceKind("Interface"), SourceKind::Interface);
    EXPECT_EQ(ReadSourceKind("Check page"), SourceKind::CheckPage);
    EXPECT_EQ(ReadSourceKind(""), SourceKind::CheckPage);
    for (SourceKind kind : {SourceKind::CheckPage, SourceKind::Router, SourceKind::Interface}) {
        EXPECT_EQ(ReadSourceKind(SourceKindWord(kind)), kind);
    }
    SourceAnswer answer;
    answer.ok = true;
    answer.address = "203.0.113.9";
    answer.teller = "UPnP-IGD at 192.168.1.1";
    EXPECT_EQ(SourceSaid(SourceKind::Router, answer), "UPnP-IGD at 192.168.1.1 says 203.0.113.9");
    // The verb follows fromInterface and not the kind: with Router still passed, "says" turns into
    // "holds".
    answer.teller = "eth0";
    answer.fromInterface = true;
    EXPECT_EQ(SourceSaid(SourceKind::Router, answer), "eth0 holds 203.0.113.9");
    // A router's reply is outside input: what is no address is quoted.
    answer.address = "203.0.113.9\n<html>";
    const FetchResult judged = JudgedSourceAnswer(SourceKind::Router, IpFamily::V4, answer);
    EXPECT_FALSE(judged.ok);
    EXPECT_EQ(judged.cause.find('\n'), std::string::npos) << judged.cause;
}

// Builds one entry as the kernel would list it. The defaults describe a usable address: no flags,
// an hour of preferred lifetime, and scope 0, which is RT_SCOPE_UNIVERSE (global). The text must
// be a literal of the given family, as inet_pton's result is not looked at; it fills 4 bytes for
// AF_INET and 16 for AF_INET6.
KernelAddress Address(int family, const char* text, std::uint32_t index, std::uint32_t flags = 0,
                      std::uint32_t preferred = 3600, unsigned scope = 0) {
    KernelAddress address;
    address.family = family;
    address.interfaceIndex = index;
    address.flags = flags;
    address.scope = scope;
    address.preferredSeconds = preferred;
    inet_pton(family, text, address.bytes.data());
    return address;
}

TEST(InterfaceAddress, TheInterfaceGivesItsStableGlobalAddress) {
    const struct {
        const char* name;
        int family;
        std::vector<KernelAddress> own;
        const char* chosen;  // "" when none
    } rows[] = {
        {"the one IPv4 address", AF_INET, {Address(AF_INET, "203.0.113.9", 2)}, "203.0.113.9"},
        {"a public one before a private one",
         AF_INET,
         {Address(AF_INET, "10.0.0.2", 2), Address(AF_INET, "203.0.113.9", 2)},
         "203.0.113.9"},
        {"only the interface of the default route",
         AF_INET,
         {Address(AF_INET, "198.51.100.4", 3), Address(AF_INET, "203.0.113.9", 2)},
         "203.0.113.9"},
        {"never a temporary IPv6 address",
         AF_INET6,
         {Address(AF_INET6, "2001:db8:1::aaaa", 2, IFA_F_TEMPORARY),
          Address(AF_INET6, "2001:db8:1::1", 2, IFA_F_MANAGETEMPADDR)},
         "2001:db8:1::1"},
        {"nor a deprecated, tentative or link-local one",
         AF_INET6,
         {Address(AF_INET6, "2001:db8:1::1", 2, 0, 0),
          Address(AF_INET6, "2001:db8:3::1", 2, IFA_F_TENTATIVE),
          Address(AF_INET6, "fe80::1", 2, 0, 3600, RT_SCOPE_LINK),
          Address(AF_INET6, "2001:db8:2::1", 2)},
         "2001:db8:2::1"},
        {"of two prefixes the one preferred longest",
         AF_INET6,
         {Address(AF_INET6, "2001:db8:1::1", 2, 0, 100),
          Address(AF_INET6, "2001:db8:2::1", 2, 0, 14400)},
         "2001:db8:2::1"},
        {"nothing global", AF_INET6, {Address(AF_INET6, "fe80::1", 2, 0, 3600, RT_SCOPE_LINK)}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 2 is the index of the default route's interface, so the table's entry with index 3 must
        // lose although it comes first.
        const SourceAnswer answer = InterfaceAddressOf(row.family, 2, "eth0", row.own);
        EXPECT_TRUE(answer.fromInterface);
        EXPECT_EQ(answer.teller, "eth0");
        EXPECT_EQ(answer.ok, *row.chosen != '\0') << answer.cause;
        if (answer.ok) {
            EXPECT_EQ(answer.address, row.chosen);
        } else {
            EXPECT_EQ(answer.cause.rfind("eth0, the interface of the default", 0), 0u)
                << answer.cause;
        }
    }
}

// A route dump as the kernel sends it.
struct Dump {
    // Messages back to back; each starts on a netlink alignment boundary because message() grows
    // the buffer by NLMSG_SPACE.
    std::vector<unsigned char> bytes;

    // Appends one RTM_NEWROUTE message: the fixed rtmsg, then the outgoing interface and, when
    // given, the priority as attributes. A dstLength of 0 makes it a default route, since a prefix
    // of no bits matches any destination.
    void route(int family, unsigned dstLength, unsigned table, std::uint32_t oif,
               std::optional<std::uint32_t> priority = std::nullopt) {
        std::vector<unsigned char> body(NLMSG_ALIGN(sizeof(rtmsg)));
        rtmsg header{};
        header.rtm_family = static_cast<unsigned char>(family);
        header.rtm_dst_len = static_cast<unsigned char>(dstLength);
        header.rtm_table = static_cast<unsigned char>(table);
        header.rtm_type = RTN_UNICAST;
        std::memcpy(body.data(), &header, sizeof header);
        attribute(body, RTA_OIF, oif);
        if (priority) {
            attribute(body, RTA_PRIORITY, *priority);
        }
        message(RTM_NEWROUTE, body);
    }
    // rta_len counts the 4-byte header and the value without padding, while the buffer grows by
    // the padded RTA_SPACE; a 4-byte value makes both 8.
    static void attribute(std::vector<unsigned char>& body, unsigned short type,
                          std::uint32_t value) {
        rtattr header{};
        header.rta_len = RTA_LENGTH(sizeof value);
        header.rta_type = type;
        const std::size_t at = body.size();
        body.resize(at + RTA_SPACE(sizeof value));
        std::memcpy(body.data() + at, &header, sizeof header);
        std::memcpy(body.data() + at + RTA_LENGTH(0), &value, sizeof value);
    }
    // The length field includes the 16-byte message header: a route with both attributes has a
    // body of 12 + 8 + 8 = 28 bytes and an nlmsg_len of 44.
    void message(unsigned short type, const std::vector<unsigned char>& body) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
        header.nlmsg_type = type;
        const std::size_t at = bytes.size();
        bytes.resize(at + NLMSG_SPACE(body.size()));
        std::memcpy(bytes.data() + at, &header, sizeof header);
        std::memcpy(bytes.data() + at + NLMSG_LENGTH(0), body.data(), body.size());
    }
};

TEST(InterfaceAddress, TheDefaultRoutesAreReadFromARouteDump) {
    Dump dump;
    dump.route(AF_INET, 24, RT_TABLE_MAIN, 5);      // a network route: passed over
    dump.route(AF_INET, 0, RT_TABLE_LOCAL, 6);      // not the main table
    dump.route(AF_INET, 0, RT_TABLE_MAIN, 2, 100);  // the default route
    dump.route(AF_INET6, 0, RT_TABLE_MAIN, 3, 1024);
    // NLMSG_DONE closes a dump; its int payload is a status, and the zero here means no error.
    dump.message(NLMSG_DONE, std::vector<unsigned char>(sizeof(int)));
    bool done = false;
    int error = 0;
    const auto routes = ParseDefaultRoutes(dump.bytes.data(), dump.bytes.size(), &done, &error);
    EXPECT_TRUE(done);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].family, AF_INET);
    EXPECT_EQ(routes[0].interfaceIndex, 2u);
    EXPECT_EQ(routes[0].priority, 100u);
    EXPECT_EQ(routes[1].family, AF_INET6);
    EXPECT_EQ(routes[1].interfaceIndex, 3u);
    // Cut anywhere, what came before the cut is kept and nothing is read past it.
    for (std::size_t size = 0; size < dump.bytes.size(); ++size) {
        // A cut after 116 bytes (36 + 36 + 44), for instance, leaves the first default route whole
        // and the second absent, so the count is bounded by the full result and not equal to it.
        const auto part = ParseDefaultRoutes(dump.bytes.data(), size);
        EXPECT_LE(part.size(), routes.size());
    }
}

}  // namespace
