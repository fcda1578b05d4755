#include "app/FirstRun.h"

#include "net/CurlSupport.h"

namespace {

// The host of a URL, or of a host setting written with or without a scheme
// ("name", "name:21", "[v6]:21", "ftps://name:990").
std::string HostOf(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const std::string url = text.find("://") == std::string::npos ? "ftp://" + text : text;
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    return UrlPart(parsed.get(), CURLUPART_HOST);
}

}  // namespace

bool StillHoldsPlaceholders(const ConnectionSettings& settings) {
    return IsReservedInvalidHost(HostOf(settings.checkPageUrl)) ||
           IsReservedInvalidHost(HostOf(settings.ftpHost));
}
