// SPDX-License-Identifier: GPL-3.0-or-later
// The dyndns2 target in the console's checks: the real libcurl layer against a
// check page, an FTP server and a dyndns2 provider on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixtures/LoopbackConsole.h"

namespace {

std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(Dyndns2Publication, EachChangeIsSentOnceAndAProgramDirectoryNeverUpdatedAsksOnce) {
    LoopbackDyndns2 dyndns2;
    Dyndns2TestServer& provider = dyndns2.provider;
    LoopbackConsole loop;
    FormConsole& console = loop.console;
    loop.writeSettings("TTimer=2\r\n", dyndns2.section());
    console.Load();
    console.CommandStart_Click();
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(loop.ftp.home() + "/IP_Actu.php")), "192.0.2.10\n");
    ASSERT_EQ(provider.updates().size(), 1u);
    EXPECT_EQ(provider.updates()[0].target,
              "/nic/update?hostname=home.example.org&myip=192.0.2.10");
    EXPECT_TRUE(FileExists(loop.rig.dir.file("IP_Actu.dyndns2.mark")));

    // No change: nothing is asked.
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 1u);

    loop.page.setRootBody("198.51.100.20");
    Ticks(console, 120);
    ASSERT_EQ(provider.updates().size(), 2u);
    EXPECT_EQ(provider.updates()[1].target,
              "/nic/update?hostname=home.example.org&myip=198.51.100.20");

    // As in a program directory that never brought it up to date: asked once
    // (the provider says nochg), the FTP file left alone.
    std::remove(loop.rig.dir.file("IP_Actu.dyndns2.mark").c_str());
    const std::size_t ftpCommands = loop.ftp.commands().size();
    Ticks(console, 120);
    ASSERT_EQ(provider.updates().size(), 3u);
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 3u);
    EXPECT_EQ(loop.ftp.commands().size(), ftpCommands);

    // A fatal reply: no request for the next change either.
    provider.reply("home.example.org", "abuse");
    loop.page.setRootBody("198.51.100.21");
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 4u);
    EXPECT_TRUE(console.uploadPending());
    provider.answerNormally();
    loop.page.setRootBody("198.51.100.22");
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 4u);
    EXPECT_EQ(WithoutCr(ReadFileOrEmpty(loop.ftp.home() + "/IP_Actu.php")), "198.51.100.22\n");
    EXPECT_NE(ReadFileOrEmpty(loop.rig.dir.file("IP_Actu.dyndns2.mark")).find("verdict=fatal"),
              std::string::npos);

    console.endSession();
}

}  // namespace
