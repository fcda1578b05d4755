// The check page fetch on libcurl: one blocking GET, bounded in time and size,
// that succeeds only for a 2xx answer carrying exactly one address.

#include <arpa/inet.h>

#include <cstring>

#include "net/CurlSupport.h"
#include "net/CurlTransfers.h"
#include "net/detectIPphp.h"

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

}  // namespace

bool IsAddressBody(const std::string& body) {
    const char* blanks = " \t\r\n";
    const size_t first = body.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return false;
    }
    const size_t last = body.find_last_not_of(blanks);
    const std::string text = body.substr(first, last - first + 1);
    // inet_pton reads up to a NUL; a NUL inside would hide what follows it.
    if (text.find('\0') != std::string::npos) {
        return false;
    }
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

FetchResult FetchCheckPage(const std::string& url) {
    return FetchCheckPage(url, TransferLimits{});
}

FetchResult FetchCheckPage(const std::string& url, const TransferLimits& limits) {
    FetchResult result;
    if (url.empty() || url.find('\0') != std::string::npos) {
        return result;
    }
    EnsureCurlInitialised();

    // The URL is parsed here, by the same parser the transfer uses, so that a
    // reserved name is refused before any look-up and the scheme is known.
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return result;
    }
    const std::string scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return result;
    }
    if (IsReservedInvalidHost(UrlPart(parsed.get(), CURLUPART_HOST))) {
        return result;
    }

    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return result;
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
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    if (PerformTransfer(h) != CURLE_OK || sink.tooLong) {
        return result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Only an answer that is one address is published: an error page, markup
    // or an empty body would otherwise go out as the address file.
    if (status < 200 || status > 299 || !IsAddressBody(sink.body)) {
        return result;
    }
    result.ok = true;
    result.body = std::move(sink.body);
    return result;
}
