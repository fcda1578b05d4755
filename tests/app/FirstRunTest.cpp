// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the settings still hold the first-run placeholders, or name no
// connection at all: both are not configured yet.
#include <gtest/gtest.h>

#include "app/FirstRun.h"

namespace {

TEST(StillHoldsPlaceholders, AnyReservedHostMeansNotConfigured) {
    struct Row {
        std::string url, host;
        bool placeholder;
        // Rows that give three values take this default, so a placeholder host also counts as not
        // configured. The row with both fields empty sets it apart: no placeholder, yet not
        // configured.
        bool notConfigured = placeholder;
    };
    const Row rows[] = {
        {"http://your-web-server.invalid/ip_check.php", "your-ftp-server.invalid", true},
        {"http://checks.example/ip.php", "your-ftp-server.invalid", true},
        {"http://your-web-server.invalid/ip_check.php", "ftp.example:21", true},
        {"http://checks.example/ip.php", "ftps://your-ftp-server.INVALID:990", true},
        {"http://checks.example/ip.php", "ftp.example", false},
        {"http://checks.example/ip.php", "[2001:db8::1]:2121", false},
        {"http://checks.example/ip.php", "sftp://host.example", false},
        {"", "", false, true},
        {"", "ftp.example", false, false},
        {"http://checks.example/ip.php", "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " / " + row.host);
        ConnectionSettings settings;
        settings.checkPageUrl = row.url;
        settings.ftpHost = row.host;
        EXPECT_EQ(StillHoldsPlaceholders(settings), row.placeholder);
        EXPECT_EQ(NotConfiguredYet(settings), row.notConfigured);
        if (row.notConfigured) {
            const std::string said = NotConfiguredMessage(settings, "/home/me/quorvel.cfg");
            EXPECT_NE(said.find("/home/me/quorvel.cfg"), std::string::npos) << said;
            // The message must fit the cause: placeholders still in the file, or neither
            // connection named.
            EXPECT_NE(said.find(row.placeholder ? "placeholders" : "neither"), std::string::npos)
                << said;
        }
    }
}

}  // namespace
