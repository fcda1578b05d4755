// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "net/NetLimits.h"
#include "ports/TransferTypes.h"

// One GET of url with libcurl, under limits (the program's bounds of
// NetLimits.h unless a test asks for others), connecting over family only
// (CURLOPT_IPRESOLVE). ok only for a 2xx answer whose body, blanks and line
// breaks around it set aside, is exactly one IPv4 or IPv6 address; the body is
// then returned exactly as fetched.
FetchResult FetchCheckPage(const std::string& url, const TransferLimits& limits = TransferLimits{},
                           IpFamily family = IpFamily::Any);

// The body check on its own: true when body is one address with optional
// blanks, tabs, CR and LF around it.
bool IsAddressBody(const std::string& body);

// The check page rule of every URL setting: it starts with http:// or
// https:// (in any letter case).
bool IsWebPageUrl(std::string_view url);
