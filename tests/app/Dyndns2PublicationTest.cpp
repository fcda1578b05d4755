// SPDX-License-Identifier: GPL-3.0-or-later
// The dyndns2 target in the console's checks: the real libcurl layer against a
// check page, an FTP server and a dyndns2 provider on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/Dyndns2Server.h"
#include "fixtures/FakePorts.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(Dyndns2Publication, EachChangeIsSentOnceAndAProgramDirectoryNeverUpdatedAsksOnce) {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    TempDir keys;
    const SignedCertificate pki = MakeSignedCertificate(keys, "provider");
    Dyndns2TestServer provider(pki.server);
    HttpTestServer page;
    FtpTestServer ftp;
    page.setRootBody("192.0.2.10");

    CurlConsoleRig rig;
    FormConsole& console = rig.console;
    rig.fakes.writeSettings(SettingsText{.checkPage = page.url("/"),
                                         .host = ftp.host(),
                                         .login = ftp.user(),
                                         .password = ftp.password(),
                                         .settings = "TTimer=2\r\n"}
                                .text() +
                            "[Dyndns2]\r\nServer=" + provider.url() +
                            "\r\nHostname=home.example.org\r\nLogin=" + provider.login() +
                            "\r\nPassword=" + provider.password() + "\r\nCA file=" + pki.ca +
                            "\r\n");
    console.Load();
    console.CommandStart_Click();
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "192.0.2.10\n");
    ASSERT_EQ(provider.updates().size(), 1u);
    EXPECT_EQ(provider.updates()[0].target,
              "/nic/update?hostname=home.example.org&myip=192.0.2.10");
    EXPECT_TRUE(FileExists(rig.dir.file("IP_Actu.dyndns2.mark")));

    // No change: nothing is asked.
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 1u);

    page.setRootBody("198.51.100.20");
    Ticks(console, 120);
    ASSERT_EQ(provider.updates().size(), 2u);
    EXPECT_EQ(provider.updates()[1].target,
              "/nic/update?hostname=home.example.org&myip=198.51.100.20");

    // As in a program directory that never brought it up to date: asked once
    // (the provider says nochg), the FTP file left alone.
    std::remove(rig.dir.file("IP_Actu.dyndns2.mark").c_str());
    const std::size_t ftpCommands = ftp.commands().size();
    Ticks(console, 120);
    ASSERT_EQ(provider.updates().size(), 3u);
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 3u);
    EXPECT_EQ(ftp.commands().size(), ftpCommands);

    // A fatal reply: no request for the next change either.
    provider.reply("home.example.org", "abuse");
    page.setRootBody("198.51.100.21");
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 4u);
    EXPECT_TRUE(console.uploadPending());
    provider.answerNormally();
    page.setRootBody("198.51.100.22");
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 4u);
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "198.51.100.22\n");
    EXPECT_NE(ReadFileOrEmpty(rig.dir.file("IP_Actu.dyndns2.mark")).find("verdict=fatal"),
              std::string::npos);

    console.endSession();
}

}  // namespace
