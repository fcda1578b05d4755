// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/NetLimits.h"

// Pieces shared by the fetch and the upload.

// libcurl's global set-up, done once for the process, safe from any thread.
void EnsureCurlInitialised();

// True for a host name under the reserved "invalid" top-level domain (RFC 6761),
// letter case ignored, with or without the final dot. Such names are never
// looked up.
bool IsReservedInvalidHost(const std::string& host);

// Runs one transfer. Every transfer goes through here, never through
// curl_easy_perform directly, so that one place decides how transfers run.
// Under a TransferAbortScope (net/TransferAbort.h) an abort from another thread
// ends it at once with CURLE_ABORTED_BY_CALLBACK.
CURLcode PerformTransfer(CURL* easy);

// Sets an option that carries a credential or names one (the login, the
// password, a key's passphrase or file): empty when libcurl took it, else the
// cause that names setting (as the settings window does). libcurl refuses a
// text over its length limit and goes on without it (an empty password, an
// anonymous log-in), so a refusal must end the transfer before it starts.
std::string SetCredentialOption(CURL* easy, CURLoption option, const std::string& value,
                                const char* setting);

// Applies the connect time-out, the stall abort and the overall cap.
void ApplyTimeBounds(CURL* easy, const TransferLimits& limits);

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Percent-encodes every byte but the unreserved ones (letters, digits, - . _ ~).
std::string PercentEncode(const std::string& bytes);

// One part of a parsed URL, or empty when it is absent.
std::string UrlPart(CURLU* url, CURLUPart part);
