// SPDX-License-Identifier: GPL-3.0-or-later
// The whole monitor without a window: the console logic with the real internet
// layer against a check page and an FTP server on 127.0.0.1, driven by ticks.
#include <gtest/gtest.h>

#include "fixtures/LoopbackConsole.h"

namespace {

// The uploaded file may be stored with the server's own line ends, so the carriage returns are
// dropped before comparing.
std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(EndToEnd, StartPublishesThenAChangeIsPublishedAtTheInterval) {
    LoopbackConsole loop;
    FormConsole& console = loop.console;
    loop.writeSettings("TTimer=2\r\nSave Log=Vrai\r\n");
    console.Load();
    console.CommandStart_Click();

    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(loop.ftp.home() + "/IP_Actu.php")), "192.0.2.10\n");

    loop.page.setRootBody("2001:db8::7\n");
    Ticks(console, 119);
    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");  // not yet due
    console.Timer1_Timer();
    EXPECT_EQ(console.controls.LabelIpCaption, "2001:db8::7");
    EXPECT_EQ(ReadFileOrEmpty(loop.rig.dir.file("IP_Actu.php")), "2001:db8::7\r\n");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(loop.ftp.home() + "/IP_Actu.php")), "2001:db8::7\n");

    EXPECT_EQ(ReadFileOrEmpty(loop.rig.dir.file("quorvel Log.txt")),
              LogEntry("Transfert OK", "192.0.2.10") + LogEntry("Transfert OK", "192.0.2.10") +
                  LogEntry("Transfert OK", "2001:db8::7"));

    console.endSession();
    EXPECT_TRUE(console.unloaded());
}

}  // namespace
