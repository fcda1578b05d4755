// SPDX-License-Identifier: GPL-3.0-or-later
// The check page's answer, as every check judges it: one address and nothing
// else around it but blanks and line breaks, then the private and mapped rules.
// Input: the body of the answer.
//
// Properties: an accepted answer is one address, trimmed (an IPv4-mapped one
// as its IPv4 address), that the rules find public; what they refuse, or the
// cause of a body that is no address, is one line a user can be shown; an
// IPv4-mapped IPv6 address is judged as its IPv4 address; a body that is
// accepted with private addresses refused is accepted with them allowed.
#include <arpa/inet.h>

#include "fuzz/FuzzSupport.h"
#include "net/AddressRules.h"
#include "net/NetLimits.h"
#include "net/TransferCause.h"
#include "net/detectIPphp.h"

namespace {

// The cause texts hold fixed words and a quoted part of the body: 80 bytes,
// each shown in up to four characters.
constexpr std::size_t kLongestCause = 500;

bool IsAddress(const std::string& text, unsigned char (&bytes)[16], int& family) {
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
        family = AF_INET6;
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(kMaxBodyBytes)) {
        return 0;  // the fetch stops reading there
    }
    const std::string body(AsText(data, size));
    if (!IsAddressBody(body)) {
        const std::string cause = NotAnAddressCause(body);
        FUZZ_REQUIRE(IsOneSafeLine(cause, kLongestCause), cause);
        return 0;
    }
    const std::string address = TrimmedAnswer(body);
    unsigned char bytes[16] = {};
    int family = 0;
    FUZZ_REQUIRE(IsAddress(address, bytes, family), address);
    FUZZ_REQUIRE(address.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos, address);

    for (const bool allowPrivate : {false, true}) {
        const FetchResult judged = JudgedAnswer(FetchResult{true, body, {}}, allowPrivate);
        const std::string reason = NonPublicAddressReason(address, allowPrivate);
        FUZZ_REQUIRE(judged.ok == reason.empty(), reason);
        if (judged.ok) {
            FUZZ_REQUIRE(judged.body == WithoutIpv4Mapping(address), judged.body);
        } else {
            FUZZ_REQUIRE(IsOneSafeLine(judged.cause, kLongestCause), judged.cause);
            FUZZ_REQUIRE(judged.body.empty(), judged.body);
        }
        // ::ffff:a.b.c.d is a.b.c.d.
        static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (family == AF_INET6 && std::equal(kMapped, kMapped + 12, bytes)) {
            char v4[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, bytes + 12, v4, sizeof v4);
            FUZZ_REQUIRE(NonPublicAddressReason(v4, allowPrivate).empty() == reason.empty(),
                         address);
        }
    }
    FUZZ_REQUIRE(!NonPublicAddressReason(address, false).empty() ||
                     NonPublicAddressReason(address, true).empty(),
                 address);
    return 0;
}
