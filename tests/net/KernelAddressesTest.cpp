// SPDX-License-Identifier: GPL-3.0-or-later
// This machine's addresses as the kernel's netlink messages carry them, and
// the choice of the stable address for a temporary one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/KernelAddresses.h"

namespace {

// Builds netlink messages byte by byte, as the kernel lays them out.
struct Messages {
    // Messages stand back to back in this one buffer, in the order they were added, and parse()
    // hands over the whole of it. The methods only append, except end(), which writes into bytes
    // already there.
    std::vector<unsigned char> bytes;

    // Copies the object as it lies in memory, so headers, lengths and flags are in host byte
    // order, as netlink carries them; addresses come from inet_pton and are already in network
    // order.
    void put(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    // Netlink aligns attributes and messages to 4 bytes. Counting from the start of the buffer is
    // enough, because a message here starts at a multiple of 4: the headers, the address body and
    // the control payload are such multiples themselves.
    void pad() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
    // The stored length covers the attribute's header and its data but not the padding after it:
    // an IPv6 address gives 4 + 16 = 20. A reader has to round the length up itself to find the
    // next attribute.
    void attribute(unsigned short type, const void* data, std::size_t size) {
        rtattr head{static_cast<unsigned short>(sizeof(rtattr) + size), type};
        put(&head, sizeof head);
        put(data, size);
        pad();
    }
    // Starts a message; end() writes its length.
    std::size_t begin(unsigned short type) {
        // The message is remembered by its offset and not by a pointer, since a later put() can
        // make the vector move its storage.
        const std::size_t start = bytes.size();
        nlmsghdr head{};
        head.nlmsg_type = type;
        put(&head, sizeof head);
        return start;
    }
    // The length is the first field of nlmsghdr, 32 bits wide, so it is copied straight to the
    // start of the message. It counts the header as well, and must be written after the last
    // attribute, or the message would seem to end early.
    void end(std::size_t start) {
        const auto length = static_cast<std::uint32_t>(bytes.size() - start);
        std::memcpy(bytes.data() + start, &length, sizeof length);
    }

    // One address event with the defaults of an ordinary global IPv6 address on interface 2. The
    // tests fill it by position, so the order of the fields matters: a field put in the middle
    // would shift the values of the rows.
    struct Address {
        const char* text;
        unsigned prefix = 64;
        std::uint32_t flags = 0;
        unsigned char scope = RT_SCOPE_UNIVERSE;
        std::uint32_t index = 2;
        // Seconds for which the address stays preferred; address() makes the valid lifetime 3600
        // longer. A value of 0 goes with IFA_F_DEPRECATED in the rows: still valid, no longer
        // preferred.
        std::uint32_t preferred = 3600;
        bool removed = false;
        const char* peer = nullptr;  // IFA_ADDRESS of a point-to-point link
        std::uint32_t created = 0;   // the kernel's stamp, in hundredths of its uptime
    };
    Messages& address(const Address& a) {
        // A colon occurs in the text of IPv6 addresses only, so it decides the family, and with it
        // whether 16 or 4 bytes of the buffer are sent.
        const int family = std::strchr(a.text, ':') != nullptr ? AF_INET6 : AF_INET;
        unsigned char local[16] = {};
        inet_pton(family, a.text, local);
        const std::size_t length = family == AF_INET6 ? 16 : 4;
        const std::size_t start = begin(a.removed ? RTM_DELADDR : RTM_NEWADDR);
        ifaddrmsg body{};
        body.ifa_family = static_cast<unsigned char>(family);
        body.ifa_prefixlen = static_cast<unsigned char>(a.prefix);
        // This header field has only 8 bits. IFA_F_MANAGETEMPADDR is 0x100 and is lost here, so a
        // stable address carries 0 in this place and its real flags only in the IFA_FLAGS
        // attribute below. A parser that read just the header would fail the flag checks.
        body.ifa_flags = static_cast<unsigned char>(a.flags & 0xff);
        body.ifa_scope = a.scope;
        body.ifa_index = a.index;
        put(&body, sizeof body);
        // With a peer, IFA_ADDRESS holds the other end and IFA_LOCAL this machine's own address,
        // so the parser must prefer IFA_LOCAL. Without one, only IFA_ADDRESS is sent and the
        // parser has to take that.
        if (a.peer != nullptr) {
            unsigned char peer[16] = {};
            inet_pton(family, a.peer, peer);
            attribute(IFA_ADDRESS, peer, length);
            attribute(IFA_LOCAL, local, length);
        } else {
            attribute(IFA_ADDRESS, local, length);
        }
        // The order is preferred lifetime, valid lifetime, creation stamp, update stamp. Both
        // stamps get the same value, as for an address not updated since it was made.
        const ifa_cacheinfo info{a.preferred, a.preferred + 3600, a.created, a.created};
        attribute(IFA_CACHEINFO, &info, sizeof info);
        attribute(IFA_FLAGS, &a.flags, sizeof a.flags);
        end(start);
        return *this;
    }
    // A message whose payload is one int: for NLMSG_ERROR a negative errno, or 0 for an
    // acknowledgement. The kernel's error message also repeats the request's header after the
    // number; here the payload ends after its 4 bytes.
    Messages& control(unsigned short type, int error = 0) {
        const std::size_t start = begin(type);
        put(&error, sizeof error);
        end(start);
        return *this;
    }

    AddressMessages parse() const { return ParseAddressMessages(bytes.data(), bytes.size()); }
};

// The kernel sets this flag on an address from which it derives temporary ones, which makes it the
// mark of the stable address in these tests.
constexpr std::uint32_t kStableFlags = IFA_F_MANAGETEMPADDR;
constexpr std::uint32_t kTemporaryFlags = IFA_F_TEMPORARY;

TEST(KernelAddresses, EachAddressOfADumpIsReadWithItsFlagsAndLifetimes) {
    Messages dump;
    dump.address({"2001:db8:1:0:30bc:f2ff:fe8e:6e17", 64, kStableFlags})
        .address({"2001:db8:1:0:1a74:5e2f:9c01:ab42", 64, kTemporaryFlags | IFA_F_DEPRECATED,
                  RT_SCOPE_UNIVERSE, 2, 0})
        .address({"fe80::30bc:f2ff:fe8e:6e17", 64, IFA_F_PERMANENT, RT_SCOPE_LINK})
        .address({"203.0.113.7", 24, IFA_F_PERMANENT, RT_SCOPE_UNIVERSE, 3})
        // A point-to-point link: the local address, not the peer's.
        .address({"198.51.100.2", 32, 0, RT_SCOPE_UNIVERSE, 4, 3600, false, "198.51.100.1"})
        .address({"2001:db8:2::5", 64, IFA_F_TENTATIVE, RT_SCOPE_UNIVERSE, 2, 3600, true})
        .control(NLMSG_DONE);
    const AddressMessages parsed = dump.parse();
    EXPECT_TRUE(parsed.done);
    EXPECT_EQ(parsed.error, 0);
    // Stops the test on a wrong count, because the loop below runs over the parsed addresses and
    // would index past the expected rows if there were more. The closing NLMSG_DONE adds no
    // address.
    ASSERT_EQ(parsed.addresses.size(), 6u);
    // Two independent answers are expected of an address: global() follows the scope, so only the
    // link-local one is false, while usable() follows the flags and is false for the deprecated
    // and the tentative one. A removal is still listed, marked as removed.
    const struct {
        const char* text;
        unsigned prefix;
        std::uint32_t index;
        std::uint32_t flags;
        bool global;
        bool usable;
        bool removed;
    } expected[] = {
        {"2001:db8:1:0:30bc:f2ff:fe8e:6e17", 64, 2, kStableFlags, true, true, false},
        {"2001:db8:1:0:1a74:5e2f:9c01:ab42", 64, 2, kTemporaryFlags | IFA_F_DEPRECATED, true, false,
         false},
        {"fe80::30bc:f2ff:fe8e:6e17", 64, 2, IFA_F_PERMANENT, false, true, false},
        {"203.0.113.7", 24, 3, IFA_F_PERMANENT, true, true, false},
        {"198.51.100.2", 32, 4, 0, true, true, false},
        {"2001:db8:2::5", 64, 2, IFA_F_TENTATIVE, true, false, true},
    };
    for (std::size_t i = 0; i < parsed.addresses.size(); ++i) {
        const KernelAddress& got = parsed.addresses[i];
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(got.text(), expected[i].text);
        EXPECT_EQ(got.prefixLength, expected[i].prefix);
        EXPECT_EQ(got.interfaceIndex, expected[i].index);
        EXPECT_EQ(got.flags, expected[i].flags);
        EXPECT_EQ(got.global(), expected[i].global);
        EXPECT_EQ(got.usable(), expected[i].usable);
        EXPECT_EQ(got.removed, expected[i].removed);
    }
}

TEST(KernelAddresses, BrokenInputKeepsWhatCameBeforeAndNeverReadsPastTheEnd) {
    Messages good;
    good.address({"2001:db8:1::1"});
    // Where the second message starts. For an IPv6 address that is 16 header + 8 body + 20 address
    // + 20 lifetimes + 8 flags = 72 bytes, so both messages together take 144.
    const std::size_t oneMessage = good.bytes.size();
    good.address({"2001:db8:1::2"});

    struct Row {
        const char* name;
        std::vector<unsigned char> bytes;
        std::size_t addresses;
    };
    std::vector<Row> rows;
    rows.push_back({"whole", good.bytes, 2});
    // 141 of 144 bytes: the second header still claims 72 bytes while 69 are left, so that message
    // is dropped whole and the first one is kept.
    rows.push_back({"second cut short", {good.bytes.begin(), good.bytes.end() - 3}, 1});
    rows.push_back(
        {"second header only", {good.bytes.begin(), good.bytes.begin() + oneMessage + 16}, 1});
    rows.push_back({"empty", {}, 0});
    rows.push_back({"a few bytes", {1, 2, 3}, 0});
    {
        // A message length below its own header.
        std::vector<unsigned char> bytes = good.bytes;
        // Smaller than the 16 bytes of the header itself. Such a length gives no usable step to a
        // next message, so parsing has to end there with the first address kept.
        const std::uint32_t tiny = 4;
        std::memcpy(bytes.data() + oneMessage, &tiny, sizeof tiny);
        rows.push_back({"length below the header", bytes, 1});
    }
    {
        // An attribute that claims more than its message holds.
        std::vector<unsigned char> bytes = good.bytes;
        // Overwrites the length of the first message's first attribute, at offset 16 + 8 = 24.
        // That attribute holds the address, so the first message yields none; its own length is
        // intact, which still leads the parser to the second message.
        const unsigned short huge = 0xfff0;
        std::memcpy(bytes.data() + sizeof(nlmsghdr) + sizeof(ifaddrmsg), &huge, sizeof huge);
        rows.push_back({"attribute too long", bytes, 1});
    }
    {
        // An address of a family with no address of that size.
        std::vector<unsigned char> bytes = good.bytes;
        // The family is the first byte of the address body. The attribute still holds 16 bytes
        // where IPv4 has 4, so this address is left out and the second message still counts.
        bytes[sizeof(nlmsghdr)] = AF_INET;
        rows.push_back({"IPv6 bytes in an IPv4 message", bytes, 1});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy of exactly the given size, so a read past it is caught by
        // the sanitizers and valgrind.
        const std::vector<unsigned char> exact(row.bytes);
        // An empty row is passed as a null pointer with size 0, so the parser must not touch the
        // pointer before it has looked at the size.
        const AddressMessages parsed =
            ParseAddressMessages(exact.empty() ? nullptr : exact.data(), exact.size());
        EXPECT_EQ(parsed.addresses.size(), row.addresses);
    }
}

TEST(KernelAddresses, AnErrorAnswerIsReportedAndAnAcknowledgementIsNot) {
    // The parser turns the sign round: the message carries -EPERM and the result holds the
    // positive errno. An error also leaves done false, so a failed dump cannot be taken for a
    // complete list.
    EXPECT_EQ(Messages{}.control(NLMSG_ERROR, -EPERM).parse().error, EPERM);
    EXPECT_EQ(Messages{}.control(NLMSG_ERROR, 0).parse().error, 0);
    EXPECT_FALSE(Messages{}.control(NLMSG_ERROR, -EPERM).parse().done);
}

TEST(KernelAddresses, TheKernelListsThisMachinesLoopbackAddress) {
    std::string cause;
    const auto own = ReadKernelAddresses(&cause);
    // Runs against the live kernel, so it needs a loopback interface that is up. The assertion
    // must come before the loop, which dereferences the optional.
    ASSERT_TRUE(own.has_value()) << cause;
    bool loopback = false;
    for (const KernelAddress& address : *own) {
        if (address.text() == "127.0.0.1" && !address.global()) {
            loopback = true;
            // Its stamp read against the clock: an age, never far ahead.
            EXPECT_GE(address.ageMs, 0);
        }
    }
    EXPECT_TRUE(loopback);
}

TEST(KernelAddresses, TheKernelsCreationStampIsRead) {
    Messages dump;
    dump.address({"2001:db8:1::99", 64, IFA_F_PERMANENT, RT_SCOPE_UNIVERSE, 2, 3600, false, nullptr,
                  4000000123u});
    const AddressMessages parsed = dump.parse();
    ASSERT_EQ(parsed.addresses.size(), 1u);
    // The stamp lies above 2147483647, so a parser that kept it as a signed 32-bit number would
    // fail. It stands for 40000001.23 seconds of uptime, about 463 days.
    EXPECT_EQ(parsed.addresses[0].createdCentiseconds, std::optional<std::uint32_t>(4000000123u));
    EXPECT_EQ(parsed.addresses[0].ageMs, -1) << "the parser tells no age: it has no clock";
}

// Whether an address the check page saw has settled on this machine: held
// for kSettledAddressMs, and still held after the page answered.
TEST(KernelAddresses, AnAddressIsPublishedOnlyOnceItHasSettled) {
    const char* kSeen = "2001:db8:1::99";
    const char* kStable = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";
    // Makes the address through the parser, so its flags and scope are read as in real use, and
    // then sets the age by hand, because the parser leaves it at -1.
    auto held = [](const char* text, std::int64_t ageMs, std::uint32_t flags = IFA_F_PERMANENT) {
        Messages m;
        m.address({text, 64, flags});
        KernelAddress address = m.parse().addresses.at(0);
        address.ageMs = ageMs;
        return address;
    };
    const std::vector<KernelAddress> none;
    const std::vector<KernelAddress> stableOnly{held(kStable, 600000)};
    // The wait is what is left of the settling time: an age of 700 ms and a wait of 2300 make
    // 3000, and an age equal to the limit is enough. A tentative address, or one held before and
    // gone after, gets the full time whatever its age. One found in neither list, or of unknown
    // age (-1), is not held back.
    const struct {
        const char* name;
        std::vector<KernelAddress> before;
        std::vector<KernelAddress> after;
        std::int64_t waitMs;  // 0: published
    } rows[] = {
        {"held for long", none, {held(kStable, 600000), held(kSeen, 600000)}, 0},
        {"held for just long enough", none, {held(kSeen, kSettledAddressMs)}, 0},
        {"came 700 ms ago", none, {held(kStable, 600000), held(kSeen, 700)}, 2300},
        {"came this instant", none, {held(kSeen, 0)}, kSettledAddressMs},
        {"still in duplicate detection",
         none,
         {held(kSeen, 5000, IFA_F_TENTATIVE)},
         kSettledAddressMs},
        {"went while the page answered",
         {held(kStable, 600000), held(kSeen, 600000)},
         stableOnly,
         kSettledAddressMs},
        {"never this machine's (a translating router)", stableOnly, stableOnly, 0},
        {"an age the kernel did not tell", none, {held(kSeen, -1)}, 0},
        {"deprecated, but held for long",
         none,
         {held(kSeen, 600000, IFA_F_PERMANENT | IFA_F_DEPRECATED)},
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The list read after the page answered comes first in the call, though the rows give the
        // one from before first. Both have the same type, so the compiler would not notice a swap.
        const auto unsettled = UnsettledAddress(kSeen, row.after, row.before);
        EXPECT_EQ(unsettled ? unsettled->waitMs : 0, row.waitMs);
        if (unsettled) {
            EXPECT_NE(unsettled->note.find(kSeen), std::string::npos) << unsettled->note;
        }
    }
    EXPECT_FALSE(UnsettledAddress("203.0.113.7", none, none)) << "IPv4 is the page's alone";
}

// What the check page saw, on a machine with a stable address, a temporary
// one and others around them.
TEST(KernelAddresses, ATemporaryAnswerBecomesTheStableAddressOfItsPrefix) {
    // Puts the addresses into a single dump in the order listed. The order counts in the row with
    // 2001:db8:1::99: it stands before the stable address, so taking the first non-temporary one
    // would fail.
    auto own = [](std::initializer_list<Messages::Address> list) {
        Messages m;
        for (const auto& a : list) {
            m.address(a);
        }
        return m.parse().addresses;
    };
    const char* kTemporary = "2001:db8:1:0:1a74:5e2f:9c01:ab42";
    const char* kStable = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";
    // A replacement must share the temporary address's interface and prefix and be usable. Each of
    // the last five rows breaks one of these: the temporary address is then published as it is,
    // with a note. An answer that is not temporary, or not among the machine's addresses, passes
    // through without a note.
    const struct {
        const char* name;
        std::vector<KernelAddress> own;
        const char* answer;
        const char* published;
        bool note;
    } rows[] = {
        {"temporary to stable",
         own({{kStable, 64, kStableFlags}, {kTemporary, 64, kTemporaryFlags}}), kTemporary, kStable,
         false},
        {"the stable one is preferred to another non-temporary one",
         own({{"2001:db8:1::99", 64, IFA_F_PERMANENT},
              {kStable, 64, kStableFlags},
              {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kStable, false},
        {"a stable answer stays",
         own({{kStable, 64, kStableFlags}, {kTemporary, 64, kTemporaryFlags}}), kStable, kStable,
         false},
        {"not this machine's (a translating router)", own({{kStable, 64, kStableFlags}}),
         "2001:db8:77::5", "2001:db8:77::5", false},
        {"IPv4 stays", own({{"203.0.113.7", 24}}), "203.0.113.7", "203.0.113.7", false},
        {"stable one deprecated",
         own({{kStable, 64, kStableFlags | IFA_F_DEPRECATED, RT_SCOPE_UNIVERSE, 2, 0},
              {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kTemporary, true},
        {"stable one tentative",
         own({{kStable, 64, kStableFlags | IFA_F_TENTATIVE}, {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kTemporary, true},
        {"stable one failed duplicate detection",
         own({{kStable, 64, kStableFlags | IFA_F_DADFAILED | IFA_F_TENTATIVE},
              {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kTemporary, true},
        {"stable one on another interface",
         own({{kStable, 64, kStableFlags, RT_SCOPE_UNIVERSE, 3},
              {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kTemporary, true},
        {"stable one of another prefix",
         own({{"2001:db8:2:0:30bc:f2ff:fe8e:6e17", 64, kStableFlags},
              {kTemporary, 64, kTemporaryFlags}}),
         kTemporary, kTemporary, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const StableChoice choice = StableInsteadOfTemporary(row.answer, row.own);
        EXPECT_EQ(choice.address, row.published);
        EXPECT_EQ(!choice.note.empty(), row.note) << choice.note;
        if (row.note) {
            EXPECT_NE(choice.note.find(row.answer), std::string::npos) << choice.note;
        }
    }
}

// Which address events call for a check.
TEST(KernelAddresses, OnlyAGlobalAddressThatComesIsDeprecatedOrGoesIsAChange) {
    using A = Messages::Address;
    // One call stands for one batch of events, as the watch receives them; removals go through the
    // same path, with removed set.
    auto events = [](std::initializer_list<A> list) {
        Messages m;
        for (const auto& a : list) {
            m.address(a);
        }
        return m.parse().addresses;
    };
    const A stable{"2001:db8:1::1", 64, kStableFlags};
    const struct {
        const char* name;
        std::vector<std::vector<KernelAddress>> steps;  // after the seed, in order
        // One expected answer for each step, looked up by the step's index, so both lists must
        // have the same length.
        std::vector<bool> changes;
    } rows[] = {
        {"a refresh of a known address", {events({stable})}, {false}},
        {"a new prefix: tentative, then usable",
         {events({{"2001:db8:2::1", 64, kStableFlags | IFA_F_TENTATIVE}}),
          events({{"2001:db8:2::1", 64, kStableFlags}}),
          events({{"2001:db8:2::1", 64, kStableFlags}})},
         {false, true, false}},
        {"deprecated, then refreshed while deprecated",
         {events({{"2001:db8:1::1", 64, kStableFlags | IFA_F_DEPRECATED, RT_SCOPE_UNIVERSE, 2, 0}}),
          events(
              {{"2001:db8:1::1", 64, kStableFlags | IFA_F_DEPRECATED, RT_SCOPE_UNIVERSE, 2, 0}})},
         {true, false}},
        {"gone", {events({{"2001:db8:1::1", 64, 0, RT_SCOPE_UNIVERSE, 2, 3600, true}})}, {true}},
        {"a tentative one that failed and went",
         {events({{"2001:db8:3::1", 64, IFA_F_TENTATIVE}}),
          events({{"2001:db8:3::1", 64, IFA_F_DADFAILED | IFA_F_TENTATIVE}}),
          events({{"2001:db8:3::1", 64, IFA_F_DADFAILED, RT_SCOPE_UNIVERSE, 2, 3600, true}})},
         {false, false, false}},
        {"link-local and host addresses",
         {events({{"fe80::1", 64, 0, RT_SCOPE_LINK}}),
          events({{"127.0.0.2", 8, 0, RT_SCOPE_HOST}})},
         {false, false}},
        {"a new IPv4 address", {events({{"203.0.113.9", 24, IFA_F_PERMANENT}})}, {true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The watch remembers addresses between calls, so a row gets a fresh one; otherwise an
        // address learned in one row would no longer be new in the next.
        AddressWatch watch;
        // Makes the stable address known beforehand without counting it as a change. That is why
        // its refresh answers false and its removal true.
        watch.seed(events({stable}));
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            // The call also updates what the watch knows, so the steps must run in order. For the
            // new prefix: tentative gives false, usable gives true, and the same event once more
            // gives false. An address that never became usable goes without a change.
            EXPECT_EQ(watch.changed(row.steps[i]), row.changes[i]) << "step " << i;
        }
    }
}

}  // namespace
