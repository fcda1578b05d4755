// SPDX-License-Identifier: GPL-3.0-or-later
// [Dyndns2] as the settings file gives it.

#include <gtest/gtest.h>

#include <string>

#include "config/Dyndns2Settings.h"

namespace {

// Feeds settings text to ReadDyndns2Settings and checks the fields and the answers derived from
// them. The [FTP] section ahead of the block has Login and Password keys too, so a reader that
// ignored section names would return the wrong ones.
TEST(Dyndns2Block, EveryKeyIsReadAndAKeyringPasswordLineIsNotTheOneInUse) {
    const std::string file =
        "[FTP]\r\nLogin=ftpuser\r\nPassword=ftp-pw\r\n"
        "[Dyndns2]\r\nServer=https://dyn.example\r\nHostname=home.example.org, "
        "www.example.org\r\nLogin=me\r\nPassword=dyn-pw\r\nCA file=/etc/dyn-ca.pem\r\n";
    Dyndns2Settings d = ReadDyndns2Settings(file);
    EXPECT_EQ(d.server, "https://dyn.example");
    EXPECT_EQ(d.hostname, "home.example.org, www.example.org");
    EXPECT_EQ(d.login, "me");
    EXPECT_EQ(d.password, "dyn-pw");
    EXPECT_EQ(d.caFile, "/etc/dyn-ca.pem");
    EXPECT_FALSE(d.passwordInKeyring());
    EXPECT_TRUE(d.set());

    // Appending works because [Dyndns2] is the last section of the text, so the new line falls
    // inside it.
    d = ReadDyndns2Settings(file + "Keyring=Vrai\r\n");
    EXPECT_TRUE(d.passwordInKeyring());
    EXPECT_EQ(d.password, "");
    // Only Vrai says yes, as for every yes/no key.
    EXPECT_FALSE(ReadDyndns2Settings(file + "Keyring=vrai\r\n").passwordInKeyring());
}

TEST(Dyndns2Block, TheBlockIsInUseOnceItNamesAServerOrAName) {
    EXPECT_FALSE(ReadDyndns2Settings("[FTP]\r\nLogin=me\r\n").set());
    // A login alone does not put the block in use; either a host name or a server does, as the
    // next two checks show.
    EXPECT_FALSE(ReadDyndns2Settings("[Dyndns2]\r\nLogin=me\r\n").set());
    EXPECT_TRUE(ReadDyndns2Settings("[Dyndns2]\r\nHostname=home.example.org\r\n").set());
    EXPECT_TRUE(ReadDyndns2Settings("[Dyndns2]\r\nServer=https://dyn.example\r\n").set());
}

}  // namespace
