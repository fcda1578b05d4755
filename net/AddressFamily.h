// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/KernelAddresses.h"
#include "ports/TransferTypes.h"

// [HTTP] Address family: over which families the check page is asked, and
// how its answer over one family becomes the address to publish.

enum class FamilyChoice {
    PageDecides,  // absent or any other value: one fetch, whichever family connects
    Ipv4,
    Ipv6,
    Both,  // one fetch over each; IP_Actu.php holds IPv4, IP_Actu6.php IPv6
};

// "IPv4", "IPv6" or "Both" (as written); anything else is PageDecides.
FamilyChoice ReadFamilyChoice(const std::string& value);

// The fetches of one check, in their order.
std::vector<IpFamily> FamiliesAsked(FamilyChoice choice);

// "IPv4", "IPv6", or "" for Any.
const char* FamilyName(IpFamily family);

// This machine's addresses (ReadKernelAddresses by default); nullopt with why
// in cause when they cannot be read.
using OwnAddresses = std::function<std::optional<std::vector<KernelAddress>>(std::string* cause)>;

// A judged answer (JudgedAnswer) as a check over family publishes it. Over
// IPv4 or IPv6 an answer of the other family fails: the page did not see the
// connection that was asked for. An IPv6 answer that is a temporary address
// of this machine becomes its stable one (StableInsteadOfTemporary) unless
// temporaryAllowed; when it has to stay, the result is ok and its cause says
// why. An IPv6 address that has not settled on this machine (UnsettledAddress,
// with before the machine's addresses before the fetch) is ok with its
// settlingMs and cause set. A failure's cause names the family it was asked
// over.
FetchResult FamilyAnswer(FetchResult judged, IpFamily family, bool temporaryAllowed,
                         const OwnAddresses& own, const std::vector<KernelAddress>& before = {});
