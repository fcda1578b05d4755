// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/AddressSource.h"
#include "base/Catalogue.h"

#include <arpa/inet.h>

#include <any>
#include <cstring>
#include <utility>

#include "config/Ipv6Suffix.h"
#include "net/AddressFamily.h"
#include "net/AddressRules.h"
#include "net/InterfaceAddress.h"
#include "net/TransferAbort.h"
#include "net/TransferCause.h"

namespace {

// Gets the public address from a router or from this machine's network interface, and judges it
// before it may be published. MakeAddressSource picks the source, whose ask hands a SourceAnswer
// to the done callback: the interface's before ask returns, the router's IPv4 answer through a
// query started on the transfers port. JudgedSourceAnswer turns that answer into a verdict, and
// PageConfirmsSource can then hold the accepted address against the check page's own answer.
std::string Shown(const std::string& text) {
    return QuoteVisible(text, 300);
}

// The buffer fits the larger IPv6 form and its contents are dropped; only whether the text parses
// counts.
bool IsAddress(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)] = {};
    return inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

}  // namespace

// The match is exact, case included: "router" reads as the check page.
SourceKind ReadSourceKind(const std::string& value) {
    if (value == "Router") {
        return SourceKind::Router;
    }
    return value == "Interface" ? SourceKind::Interface : SourceKind::CheckPage;
}

const char* SourceKindWord(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return "Router";
        case SourceKind::Interface:
            return "Interface";
        case SourceKind::CheckPage:
            break;
    }
    return "Check page";
}

// These lower-case words are for causes and verdicts. Written to the settings they would not read
// back, since ReadSourceKind knows only the capitalised words of SourceKindWord.
const char* SourceKindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return "router";
        case SourceKind::Interface:
            return "interface";
        case SourceKind::CheckPage:
            break;
    }
    return "check page";
}

namespace {

// "the router" and the others as one piece of a cause, said in the reader's language.
std::string TheSource(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return CauseText("the router");
        case SourceKind::Interface:
            return CauseText("the interface");
        case SourceKind::CheckPage:
            break;
    }
    return CauseText("the check page");
}

}  // namespace

FetchResult JudgedSourceAnswer(SourceKind kind, IpFamily family, const SourceAnswer& answer) {
    // A router source asked over IPv6 passes on the interface's answer. Changing kind here makes
    // the causes below name the interface and give the advice that fits it.
    if (answer.fromInterface) {
        kind = SourceKind::Interface;
    }
    if (!answer.ok) {
        return FetchResult{false, {}, answer.cause};
    }
    // A source is no page, but what it hands on is quoted all the same: a
    // router's reply is outside input.
    if (!IsAddress(answer.address)) {
        return FetchResult{false,
                           {},
                           std::string("the ") + SourceKindName(kind) + " " + Shown(answer.teller) +
                               " gave " + Shown(answer.address) +
                               ", which is no IPv4 or IPv6 address"};
    }
    const std::string address = CanonicalAddress(WithoutIpv4Mapping(answer.address));
    const bool six = address.find(':') != std::string::npos;
    if ((family == IpFamily::V4 && six) || (family == IpFamily::V6 && !six)) {
        return FetchResult{false,
                           {},
                           CauseText("%1 gave %2 when asked for its %3 address",
                                     {TheSource(kind), address, FamilyName(family)})};
    }
    if (!NonPublicAddressReason(address, false).empty()) {
        // The advice differs by what is left to try: behind a router's private address only the
        // check page can see the public one, while for an interface the router may know it too.
        if (kind == SourceKind::Router) {
            return FetchResult{false,
                               {},
                               CauseText("the router's own address is not public: another "
                                         "router or the provider's NAT is in between; use the "
                                         "check page (the router says %1)",
                                         {address})};
        }
        return FetchResult{false,
                           {},
                           CauseText("the address %1 on %2 is not public: a router or the "
                                     "provider's NAT is in between; use the router or the check "
                                     "page",
                                     {address, answer.teller})};
    }
    return FetchResult{true, address, {}};
}

std::string SourceSaid(SourceKind kind, const SourceAnswer& answer) {
    // Takes the same steps as JudgedSourceAnswer, so that the words of a verdict show the address
    // in the spelling that is published. The answer must be a good one, since a failed one has no
    // address.
    const std::string address = CanonicalAddress(WithoutIpv4Mapping(answer.address));
    if (kind == SourceKind::Interface || answer.fromInterface) {
        return answer.teller + " holds " + address;
    }
    return answer.teller + " says " + address;
}

FetchResult PageConfirmsSource(SourceKind kind, const std::string& sourceAddress,
                               const std::string& checkPageUrl, FetchResult pageJudged) {
    const std::string source = TheSource(kind);
    // A page that fails blocks publication just as a page that disagrees does; the source's word
    // alone is not enough once a confirmation is asked for.
    if (!pageJudged.ok) {
        return FetchResult{
            false,
            {},
            CauseText("the check page %1 could not confirm %2's address %3 (%4); "
                      "nothing is published until it answers",
                      {Shown(checkPageUrl), source, sourceAddress, pageJudged.cause})};
    }
    // Compares the addresses and not their spelling, so a page answering 2001:DB8::1 confirms
    // 2001:db8::1. The source's spelling is the one returned.
    if (!SameAddress(pageJudged.body, sourceAddress)) {
        return FetchResult{false,
                           {},
                           CauseText("the check page %1 answered %2 but %3 says %4; nothing is "
                                     "published until both give the same address",
                                     {Shown(checkPageUrl), CanonicalAddress(pageJudged.body),
                                      source, sourceAddress})};
    }
    return FetchResult{true, sourceAddress, {}};
}

// Fills either address and teller or the cause, never both, so readers must look at ok first.
SourceAnswer RouterSourceAnswer(const RouterAnswer& answer) {
    SourceAnswer said;
    said.ok = answer.ok();
    if (said.ok) {
        said.address = answer.address;
        said.teller = std::string(RouterProtocolName(answer.protocol)) + " at " + answer.gateway;
    } else {
        said.cause = answer.cause;
    }
    return said;
}

void RouterSource::ask(IpFamily family, InternetPort& transfers, Done done) {
    if (family == IpFamily::V6) {
        // A router tells its IPv4 address only; over IPv6 there is no NAT, and
        // this machine's own stable address is the public one.
        done(ReadInterfaceAddress(IpFamily::V6));
        return;
    }
    // Up to twice three seconds on a silent router: never on the loop's
    // thread, which keeps the windows, the tray and a stop signal live.
    transfers.startQuery(
        [query = query_]() mutable {
            // Set inside the query and not when ask is called, so the switch is the one current
            // where the query runs. The lambda is mutable because it writes to its own copy;
            // query_ stays as it was for the next ask, and the query does not depend on this
            // object staying alive.
            query.abort = TransferAbortScope::current();
            return std::any(AskRouter(query));
        },
        [done = std::move(done)](std::any result) {
            // The pointer form of any_cast gives null instead of throwing when the result holds no
            // RouterAnswer. That case is reported as a failure below, so done still runs and the
            // check is not left waiting.
            if (const auto* answer = std::any_cast<RouterAnswer>(&result)) {
                done(RouterSourceAnswer(*answer));
                return;
            }
            SourceAnswer failed;
            failed.cause =
                CauseText("the router could not be asked: no thread could be started for it");
            done(std::move(failed));
        });
}

void InterfaceSource::ask(IpFamily family, InternetPort& /*transfers*/, Done done) {
    // done runs before ask returns, so a caller must have its own state ready before it asks.
    done(ReadInterfaceAddress(family));
}

std::shared_ptr<AddressSource> MakeAddressSource(SourceKind kind) {
    switch (kind) {
        case SourceKind::Router:
            return std::make_shared<RouterSource>();
        case SourceKind::Interface:
            return std::make_shared<InterfaceSource>();
        case SourceKind::CheckPage:
            break;
    }
    // Null is the regular result for the check page and not an error, so callers must test for it
    // before they call ask.
    return nullptr;
}
