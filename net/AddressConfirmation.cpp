// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/AddressConfirmation.h"

#include <utility>

#include "base/Catalogue.h"
#include "net/AddressRules.h"
#include "net/TransferCause.h"
#include "net/detectIPphp.h"

namespace {

// A URL as causes show it: whole (settings hold at most 254 bytes), quoted,
// control bytes escaped.
std::string Shown(const std::string& url) {
    return QuoteVisible(url, 300);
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
