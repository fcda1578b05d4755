// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ports/TransferTypes.h"

// A change of address is published only when a second check page, where one
// is set, sees the same address: a page behind a stale cache, a maintenance
// page or a VPN that came and went would otherwise publish a wrong one.

// A cause of the second page's fetch or answer (made, like the check page's,
// by the fetch and the answer's rules) naming that page: "HTTP status 503
// from the second check page", "the second check page answered a private
// address ...". Quoted text (a page's answer, a server's reply) is left as it
// came.
std::string SecondPageCause(const std::string& cause);

// The verdict on address (the check page's answer, as a check judged it)
// from the second page's answer, judged by the same rules: ok with address
// when the second page answers the same address (an IPv6 address in any
// spelling); otherwise failed, with a cause that names both pages and both
// answers, or says why the second page gave none.
FetchResult ConfirmedAnswer(const std::string& checkPageUrl, const std::string& address,
                            const std::string& secondPageUrl, FetchResult secondJudged);
