// SPDX-License-Identifier: GPL-3.0-or-later
// The check page fetch on libcurl: one blocking GET, bounded in time and size,
// that succeeds only for a 2xx answer carrying exactly one address.

#include "net/detectIPphp.h"
#include "base/AsciiText.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "net/AddressRules.h"
#include "net/CurlSupport.h"
#include "net/TransferCause.h"

namespace {

struct BodySink {
    std::string body;
    bool tooLong = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (sink->body.size() + bytes > static_cast<size_t>(kMaxBodyBytes)) {
        // No address is this long: stop reading, the transfer fails.
        sink->tooLong = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

// A failed result carrying its cause.
FetchResult Failed(std::string cause) {
    FetchResult result;
    result.cause = std::move(cause);
    return result;
}

// The failure of a transfer, named after the page it had reached (after a
// redirect that is not the configured one).
TransferFailure FailureOf(CURL* h, CURLcode code, const char* errorBuffer) {
    TransferFailure failure;
    failure.code = code;
    failure.errorBuffer = errorBuffer;
    failure.fixWhere = CauseText("the check page URL");
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &failure.osErrno);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    CurlUrl reached(curl_url());
    if (effective != nullptr && reached &&
        curl_url_set(reached.get(), CURLUPART_URL, effective, 0) == CURLUE_OK) {
        failure.host = UrlPart(reached.get(), CURLUPART_HOST);
        char* port = nullptr;
        if (curl_url_get(reached.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            failure.port = std::strtol(port, nullptr, 10);
            curl_free(port);
        }
    }
    return failure;
}

}  // namespace

bool IsAddressBody(const std::string& body) {
    const std::string text = TrimmedAnswer(body);
    if (text.empty()) {
        return false;
    }
    // inet_pton reads up to a NUL; a NUL inside would hide what follows it.
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

FetchResult FetchCheckPage(const std::string& url, const TransferLimits& limits, IpFamily family) {
    FetchResult result;
    if (url.empty()) {
        return Failed(CauseText("No check page URL is set. Enter it in the settings."));
    }
    if (url.find('\0') != std::string::npos) {
        return Failed(
            CauseText("The check page URL holds a NUL byte. Enter it again in the settings."));
    }
    EnsureCurlInitialised();

    // The URL is parsed here, by the same parser the transfer uses, so that a
    // reserved name is refused before any look-up and the scheme is known.
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return Failed(
            CauseText("The check page URL %1 is not a URL. Write it as http://server/page.",
                      {QuoteVisible(url)}));
    }
    // The rule the settings are judged by, so --check refuses what this would.
    if (!IsWebPageUrl(url)) {
        return Failed(CauseText("The check page URL %1 must start with http:// or https://.",
                                {QuoteVisible(url)}));
    }
    const std::string scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
    const std::string host = UrlPart(parsed.get(), CURLUPART_HOST);
    if (IsReservedInvalidHost(host)) {
        return Failed(
            CauseText("The check page URL still names the placeholder host %1. Enter your "
                      "own web server in the settings.",
                      {QuoteVisible(host)}));
    }

    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return Failed(CauseText("Out of memory: the fetch could not start."));
    }
    CURL* h = easy.get();
    BodySink sink;
    curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "toto");
    // Only web pages, also after a redirect: never file://, ftp:// or others.
    // A redirect never drops the protection the URL asks for: from https only
    // to https, from http to either.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Certificate and host name checks stay on (libcurl's defaults), against
    // the system's CA store; they are set here so that no build default can
    // quietly turn them off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.c_str());
    }
    // No proxy option is set: libcurl takes http_proxy, https_proxy and
    // no_proxy from the environment by its own rules. No cache either:
    // libcurl keeps no response cache, so every call asks the server, and no
    // header is added to the plain GET.
    ApplyTimeBounds(h, limits);
    // The page sees the family the connection took: asked over one, it
    // answers that family's address.
    curl_easy_setopt(h, CURLOPT_IPRESOLVE,
                     family == IpFamily::V4   ? CURL_IPRESOLVE_V4
                     : family == IpFamily::V6 ? CURL_IPRESOLVE_V6
                                              : CURL_IPRESOLVE_WHATEVER);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = PerformTransfer(h);
    if (sink.tooLong) {
        return Failed(AnswerTooLongCause());
    }
    if (code != CURLE_OK) {
        return Failed(CurlFailureCause(FailureOf(h, code, errorBuffer)));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Only an answer that is one address is published: an error page, markup
    // or an empty body would otherwise go out as the address file.
    if (status < 200 || status > 299) {
        return Failed(HttpStatusCause(status));
    }
    if (!IsAddressBody(sink.body)) {
        return Failed(NotAnAddressCause(sink.body));
    }
    result.ok = true;
    result.body = std::move(sink.body);
    return result;
}

bool IsWebPageUrl(std::string_view url) {
    const auto startsWith = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (AsciiLower(url[i]) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}
