// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "config/ConnectionSettings.h"
#include "config/Settings.h"

// What the first run writes for the check page and the FTP account: names
// under the reserved .invalid domain never resolve, so an unconfigured program
// sends nothing anywhere. (The FTP directory's "/" is a real value.)
inline constexpr const char* kFirstRunCheckPage = "http://your-web-server.invalid/ip_check.php";
inline constexpr const char* kFirstRunFtpHost = "your-ftp-server.invalid";
inline constexpr const char* kFirstRunLogin = "toto";
inline constexpr const char* kFirstRunPassword = "qqqqqqqqqq";

// Those placeholders as settings (the other values empty): the fields that
// still hold them are shown empty in the settings window.
inline ConnectionSettings FirstRunPlaceholders() {
    return {.checkPageUrl = kFirstRunCheckPage,
            .ftpHost = kFirstRunFtpHost,
            .login = kFirstRunLogin,
            .password = kFirstRunPassword,
            .ftpDirectory = {}};
}

// True while a check page URL or an FTP host setting (with or without a
// scheme) names a host under the reserved .invalid domain, as the first-run
// placeholders do: the user has not set it up yet.
bool IsPlaceholder(const std::string& urlOrHost);

// True while the check page or the FTP server is still a placeholder.
bool StillHoldsPlaceholders(const ConnectionSettings& settings);

// True while the settings cannot be the user's own yet: the first-run
// placeholders, or neither a check page nor an FTP host at all (an empty
// file, or one written without them). Such a start gets the first run's
// guidance: the settings window, the tray tip, a word on standard error.
bool NotConfiguredYet(const ConnectionSettings& settings);

// Neither a check page nor an FTP host: nothing of the user's connection.
bool NamesNoConnection(const ConnectionSettings& settings);

// True when [FTP] Domain Name names the user's server (neither empty nor the
// placeholder): only then is the FTP file published.
bool NamesFtpServer(const ConnectionSettings& settings);

// True when the settings name a place to publish to: the FTP server, a
// [DNS update] server or a [Dyndns2] server.
bool NamesPublicationTarget(const Settings& settings);

// The whole file's versions: a [DNS update] or [Dyndns2] server stands in
// for the FTP server, and an [FTP] placeholder then no longer means "not
// configured" (the check page's still does).
bool NamesNoConnection(const Settings& settings);
bool NotConfiguredYet(const Settings& settings);

// What the user reads on standard error at such a start, naming the file.
std::string NotConfiguredMessage(const ConnectionSettings& settings, const std::string& path);
