// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirstRun.h"

#include "base/Catalogue.h"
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
    // The flag lets a scheme parse even when this libcurl build cannot transfer over it. Text that
    // still does not parse gives an empty host, as empty text does.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return {};
    }
    return UrlPart(parsed.get(), CURLUPART_HOST);
}

}  // namespace

bool NamesNoConnection(const ConnectionSettings& settings) {
    return settings.checkPageUrl.empty() && settings.ftpHost.empty();
}

// Looks at the connection alone, so a DNS server elsewhere in the file changes nothing here; the
// Settings overload takes it into account.
bool NotConfiguredYet(const ConnectionSettings& settings) {
    return NamesNoConnection(settings) || StillHoldsPlaceholders(settings);
}

bool NamesFtpServer(const ConnectionSettings& settings) {
    return !settings.ftpHost.empty() && !IsPlaceholder(settings.ftpHost);
}

namespace {

bool NamesDnsTarget(const Settings& settings) {
    return settings.dnsUpdate.configured() || !settings.dyndns2.server.empty();
}

}  // namespace

bool NamesPublicationTarget(const Settings& settings) {
    return NamesFtpServer(settings.connection) || NamesDnsTarget(settings);
}

bool NamesNoConnection(const Settings& settings) {
    return NamesNoConnection(settings.connection) && !NamesDnsTarget(settings);
}

bool NotConfiguredYet(const Settings& settings) {
    // With a real check page, "your-ftp-server.invalid" as FTP host and a Dyndns2 server set, the
    // first two tests are false and NamesDnsTarget cancels the third: the file counts as
    // configured.
    return NamesNoConnection(settings) || IsPlaceholder(settings.connection.checkPageUrl) ||
           (IsPlaceholder(settings.connection.ftpHost) && !NamesDnsTarget(settings));
}

std::string NotConfiguredMessage(const ConnectionSettings& settings, const std::string& path) {
    // Said on standard error, in the program's language.
    return NamesNoConnection(settings)
               ? TrArgs(
                     "Quorvel is not configured yet: the check page and the FTP server in %1 "
                     "name neither a check page nor an FTP server. Enter yours in the settings "
                     "window (Options, Settings...); instead of the FTP server, the file may "
                     "name a [DNS update] Server or a [Dyndns2] Server.",
                     {path})
               : TrArgs(
                     "Quorvel is not configured yet: the check page and the FTP server in %1 "
                     "are placeholders. Enter yours in the settings window (Options, "
                     "Settings...); instead of the FTP server, the file may name a [DNS "
                     "update] Server or a [Dyndns2] Server.",
                     {path});
}

bool IsPlaceholder(const std::string& urlOrHost) {
    // Just the host is judged: the first-run check page is reduced to "your-web-server.invalid",
    // without its path.
    return IsReservedInvalidHost(HostOf(urlOrHost));
}

bool StillHoldsPlaceholders(const ConnectionSettings& settings) {
    return IsPlaceholder(settings.checkPageUrl) || IsPlaceholder(settings.ftpHost);
}
