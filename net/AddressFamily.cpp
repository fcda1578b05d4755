// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/AddressFamily.h"

#include <utility>

// Turns the address family setting into the fetches of one check, then each fetch's answer into
// the address to publish. ReadFamilyChoice reads the setting, FamiliesAsked lists the families to
// fetch over, and FamilyAnswer takes each answer already judged. FamilyAnswer first refuses an
// answer of the wrong family, then may swap a temporary IPv6 address for a stable one, and last
// tests whether the resulting address has settled.
FamilyChoice ReadFamilyChoice(const std::string& value) {
    if (value == "IPv4") {
        return FamilyChoice::Ipv4;
    }
    if (value == "IPv6") {
        return FamilyChoice::Ipv6;
    }
    return value == "Both" ? FamilyChoice::Both : FamilyChoice::PageDecides;
}

std::vector<IpFamily> FamiliesAsked(FamilyChoice choice) {
    switch (choice) {
        case FamilyChoice::Ipv4:
            return {IpFamily::V4};
        case FamilyChoice::Ipv6:
            return {IpFamily::V6};
        case FamilyChoice::Both:
            return {IpFamily::V4, IpFamily::V6};
        case FamilyChoice::PageDecides:
            break;
    }
    return {IpFamily::Any};
}

const char* FamilyName(IpFamily family) {
    switch (family) {
        case IpFamily::V4:
            return "IPv4";
        case IpFamily::V6:
            return "IPv6";
        case IpFamily::Any:
            break;
    }
    return "";
}

FetchResult FamilyAnswer(FetchResult judged, IpFamily family, bool temporaryAllowed,
                         const OwnAddresses& own, const std::vector<KernelAddress>& before) {
    // With Any the name is empty and this would read "over : ", so the prefix is used only where a
    // family was named.
    const std::string over = std::string("over ") + FamilyName(family) + ": ";
    if (!judged.ok) {
        if (family != IpFamily::Any) {
            judged.cause = over + judged.cause;
        }
        return judged;
    }
    const bool six = judged.body.find(':') != std::string::npos;
    if ((family == IpFamily::V4 && six) || (family == IpFamily::V6 && !six)) {
        return FetchResult{false,
                           {},
                           over + "the check page answered " + judged.body +
                               ", an address of the other family; a proxy or a translating "
                               "router stands between, so the page cannot see this "
                               "machine's " +
                               FamilyName(family) + " address"};
    }
    if (!six || !own) {
        return judged;
    }
    std::string why;
    const auto addresses = own(&why);
    if (!addresses) {
        if (!temporaryAllowed) {
            // The result stays ok, so this cause is a note and not a failure. With
            // temporaryAllowed no swap was wanted and there is nothing to note.
            judged.cause = why + "; " + judged.body + " is published as the page saw it";
        }
        return judged;
    }
    if (!temporaryAllowed) {
        StableChoice choice = StableInsteadOfTemporary(judged.body, *addresses);
        judged.body = std::move(choice.address);
        judged.cause = std::move(choice.note);
    }
    // What is published must hold: not an address that came a moment ago in
    // a burst of events, nor one that went while the page answered.
    if (auto unsettled = UnsettledAddress(judged.body, *addresses, before)) {
        judged.settlingMs = unsettled->waitMs;
        // This replaces a note left by the swap above.
        judged.cause = (family != IpFamily::Any ? over : std::string()) + unsettled->note;
    }
    return judged;
}
