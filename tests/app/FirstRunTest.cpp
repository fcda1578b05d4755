// Whether the settings still hold the first-run placeholders.
#include <gtest/gtest.h>

#include "app/FirstRun.h"

namespace {

TEST(StillHoldsPlaceholders, AnyReservedHostMeansNotConfigured) {
    struct Row {
        std::string url, host;
        bool placeholder;
    };
    const Row rows[] = {
        {"http://your-web-server.invalid/ip_check.php", "your-ftp-server.invalid", true},
        {"http://checks.example/ip.php", "your-ftp-server.invalid", true},
        {"http://your-web-server.invalid/ip_check.php", "ftp.example:21", true},
        {"http://checks.example/ip.php", "ftps://your-ftp-server.INVALID:990", true},
        {"http://checks.example/ip.php", "ftp.example", false},
        {"http://checks.example/ip.php", "[2001:db8::1]:2121", false},
        {"http://checks.example/ip.php", "sftp://host.example", false},
        {"", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " / " + row.host);
        ConnectionSettings settings;
        settings.checkPageUrl = row.url;
        settings.ftpHost = row.host;
        EXPECT_EQ(StillHoldsPlaceholders(settings), row.placeholder);
    }
}

}  // namespace
