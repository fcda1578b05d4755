// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's address messages (rtnetlink RTM_NEWADDR, RTM_DELADDR, a dump's
// end and errors) as a socket hands them over, any bytes at all. Input: the
// buffer received.
//
// Properties: every address read is IPv4 or IPv6 and its text reads back as
// the same bytes; following the events and choosing the stable address for
// an answer stay within what was read, and a note is one line.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "net/KernelAddresses.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AddressMessages messages = ParseAddressMessages(data, size);
    FUZZ_REQUIRE(messages.error >= 0, "error");

    std::vector<std::string> texts;
    for (const KernelAddress& address : messages.addresses) {
        FUZZ_REQUIRE(address.family == AF_INET || address.family == AF_INET6, "family");
        const std::string text = address.text();
        FUZZ_REQUIRE(!text.empty(), "text");
        unsigned char bytes[16] = {};
        FUZZ_REQUIRE(inet_pton(address.family, text.c_str(), bytes) == 1, text);
        const std::size_t length = address.family == AF_INET ? 4 : 16;
        FUZZ_REQUIRE(std::memcmp(bytes, address.bytes.data(), length) == 0, text);
        texts.push_back(text);
    }

    const std::size_t half = messages.addresses.size() / 2;
    AddressWatch watch;
    watch.seed({messages.addresses.begin(), messages.addresses.begin() + half});
    watch.changed({messages.addresses.begin() + half, messages.addresses.end()});
    watch.changed(messages.addresses);

    for (const std::string& answer : texts) {
        const StableChoice choice = StableInsteadOfTemporary(answer, messages.addresses);
        bool known = choice.address == answer;
        for (const std::string& text : texts) {
            known = known || choice.address == text;
        }
        FUZZ_REQUIRE(known, choice.address);
        FUZZ_REQUIRE(IsOneSafeLine(choice.note, 400), choice.note);
    }
    return 0;
}
