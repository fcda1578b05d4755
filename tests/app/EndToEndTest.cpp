// SPDX-License-Identifier: GPL-3.0-or-later
// The whole monitor without a window: the console logic with the real internet
// layer against a check page and an FTP server on 127.0.0.1, driven by ticks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures/FakePorts.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(EndToEnd, StartPublishesThenAChangeIsPublishedAtTheInterval) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    HttpTestServer page;
    FtpTestServer ftp;
    page.setRootBody("192.0.2.10");

    CurlConsoleRig rig;
    FormConsole& console = rig.console;
    rig.fakes.writeSettings(SettingsText{.checkPage = page.url("/"),
                                         .host = ftp.host(),
                                         .login = ftp.user(),
                                         .password = ftp.password(),
                                         .settings = "TTimer=2\r\nSave Log=Vrai\r\n"}
                                .text());
    console.Load();
    console.CommandStart_Click();

    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "192.0.2.10\n");

    page.setRootBody("2001:db8::7\n");
    Ticks(console, 119);
    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");  // not yet due
    console.Timer1_Timer();
    EXPECT_EQ(console.controls.LabelIpCaption, "2001:db8::7");
    EXPECT_EQ(ReadFileOrEmpty(rig.dir.file("IP_Actu.php")), "2001:db8::7\r\n");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "2001:db8::7\n");

    EXPECT_EQ(ReadFileOrEmpty(rig.dir.file("quorvel Log.txt")),
              LogEntry("Transfert OK", "192.0.2.10") + LogEntry("Transfert OK", "192.0.2.10") +
                  LogEntry("Transfert OK", "2001:db8::7"));

    console.endSession();
    EXPECT_TRUE(console.unloaded());
}

}  // namespace
