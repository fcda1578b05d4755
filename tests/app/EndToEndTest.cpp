// The whole monitor without a window: the console logic with the real internet
// layer against a check page and an FTP server on 127.0.0.1, driven by ticks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures/FakePorts.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

std::string Entry(const std::string& message, const std::string& address) {
    return message + "\r\n12/22/26  09:05:07 - IP = " + address + "\r\n";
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
    WriteFileBytes(rig.dir.file("quorvel.cfg"),
                   "[HTTP]\r\nRemote file=" + page.url("/") + "\r\n[FTP]\r\nDomain Name=" +
                       ftp.host() + "\r\nLogin=" + ftp.user() + "\r\nPassword=" + ftp.password() +
                       "\r\nFTP directory=/\r\n[Settings]\r\nTTimer=2\r\nSave Log=Vrai\r\n");
    console.Load();
    console.CommandStart_Click();

    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "192.0.2.10\n");

    page.setRootBody("2001:db8::7\n");
    for (int tick = 0; tick < 119; ++tick) {
        console.Timer1_Timer();
    }
    EXPECT_EQ(console.controls.LabelIpCaption, "192.0.2.10");  // not yet due
    console.Timer1_Timer();
    EXPECT_EQ(console.controls.LabelIpCaption, "2001:db8::7\n");
    EXPECT_EQ(ReadFileOrEmpty(rig.dir.file("IP_Actu.php")), "2001:db8::7\n\r\n");
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php")), "2001:db8::7\n\n");

    EXPECT_EQ(ReadFileOrEmpty(rig.dir.file("quorvel Log.txt")),
              Entry("Transfert OK", "192.0.2.10") + Entry("Transfert OK", "192.0.2.10") +
                  Entry("Transfert OK", "2001:db8::7\n"));

    console.endSession();
    EXPECT_TRUE(console.unloaded());
}

}  // namespace
