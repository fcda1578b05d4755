// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/AddressConfirmation.h"
#include "base/Catalogue.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "net/TransferCause.h"
#include "net/detectIPphp.h"

namespace {

// A URL as causes show it: whole (settings hold at most 254 bytes), quoted,
// control bytes escaped.
std::string Shown(const std::string& url) {
    return QuoteVisible(url, 300);
}

// One address, however each page spells it: "2001:DB8::1" and
// "2001:db8:0:0::1" are the same machine.
bool SameAddress(const std::string& a, const std::string& b) {
    unsigned char first[sizeof(in6_addr)] = {};
    unsigned char second[sizeof(in6_addr)] = {};
    for (int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, a.c_str(), first) == 1) {
            return inet_pton(family, b.c_str(), second) == 1 &&
                   std::memcmp(first, second, sizeof first) == 0;
        }
    }
    return a == b;
}

}  // namespace

std::string SecondPageCause(const std::string& cause) {
    // The catalogue renames the page in a translated cause with these four
    // texts too (base/Catalogue.cpp), so the reworded cause is said in French.
    const std::string first[] = {CauseText("the check page"), CauseText("The check page")};
    const std::string second[] = {CauseText("the second check page"),
                                  CauseText("The second check page")};
    std::string named;
    bool quoted = false;
    for (std::size_t i = 0; i < cause.size(); ++i) {
        if (cause[i] == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            const std::size_t k = cause.compare(i, first[0].size(), first[0]) == 0   ? 0
                                  : cause.compare(i, first[1].size(), first[1]) == 0 ? 1
                                                                                     : 2;
            if (k < 2) {
                named += second[k];
                i += first[k].size() - 1;
                continue;
            }
        }
        named += cause[i];
    }
    return named;
}

FetchResult ConfirmedAnswer(const std::string& checkPageUrl, const std::string& address,
                            const std::string& secondPageUrl, FetchResult secondJudged) {
    FetchResult second = std::move(secondJudged);
    // The fetch refuses such an answer already; checked again here, so that no
    // text a page sent reaches a cause unescaped, whatever port fetched it.
    if (second.ok && !IsAddressBody(second.body)) {
        second = FetchResult{false, {}, NotAnAddressCause(second.body)};
    }
    if (!second.ok) {
        return FetchResult{
            false,
            {},
            CauseText("The second check page %1 could not confirm the address %2 "
                      "(%3); nothing is published until it answers.",
                      {Shown(secondPageUrl), address, SecondPageCause(second.cause)})};
    }
    if (!SameAddress(second.body, address)) {
        return FetchResult{
            false,
            {},
            CauseText("The check page %1 answered %2 but the second check page %3 "
                      "answered %4; nothing is published until both answer the "
                      "same address.",
                      {Shown(checkPageUrl), address, Shown(secondPageUrl), second.body})};
    }
    // The check page's spelling is the one published, as without a second page.
    return FetchResult{true, address, {}};
}
