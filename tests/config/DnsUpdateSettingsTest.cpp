// SPDX-License-Identifier: GPL-3.0-or-later
// The [DNS update] section written in place and read back.

#include "config/DnsUpdateSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures/TempDir.h"

namespace {

// Writes DNS update settings into a real settings file and checks both what reads back and the raw
// bytes left in the file. The fixture starts each of its tests with a file that holds only another
// section and has mode 0600, so damage to foreign keys or to the mode shows. Filled() gives the
// common set of values, with the optional keys left unset; tests change a copy of it. The last
// test hands text straight to the reader and needs no file.
DnsUpdateSettings Filled() {
    DnsUpdateSettings s;
    s.server = "[2001:db8::53]:5353";
    s.zone = "example.org";
    s.name = "home.example.org";
    s.keyName = "home-key";
    s.keySecret = "c2IpckJ6DT4rIXPwDRI7UZT6";
    return s;
}

class DnsUpdateSettingsWrite : public testing::Test {
  protected:
    // Must stay declared before where, whose initializer calls dir.path(); members are initialised
    // in declaration order.
    TempDir dir;
    ProgramLocation where{dir.path(), "quorvel"};
    void SetUp() override {
        WriteFileBytes(where.configPath(), "[HTTP]\r\nRemote file=http://192.0.2.1/\r\n");
        ::chmod(where.configPath().c_str(), 0600);
    }
    // info starts zeroed, so a failed stat gives 0 and not a stray value that might pass for 0600.
    mode_t Mode() const {
        struct stat info {};
        ::stat(where.configPath().c_str(), &info);
        return info.st_mode & 07777;
    }
};

TEST_F(DnsUpdateSettingsWrite, ReadsBackWhatItWroteAndKeepsTheFileOwnerOnly) {
    const SettingsWriteOutcome written = WriteDnsUpdateSettings(where, Filled());
    ASSERT_TRUE(written.ok) << written.message;
    EXPECT_EQ(ReadDnsUpdateSettings(where), Filled());
    EXPECT_EQ(Mode(), 0600U);
    const std::string file = ReadFileOrEmpty(where.configPath());
    // The write changes one section in place, so the [HTTP] line from SetUp has to survive it.
    EXPECT_NE(file.find("Remote file=http://192.0.2.1/"), std::string::npos) << file;
    // The optional keys stay out while they hold nothing.
    EXPECT_EQ(file.find("TTL"), std::string::npos) << file;
    EXPECT_EQ(file.find("Keyring"), std::string::npos) << file;
    EXPECT_EQ(file.find("Key algorithm"), std::string::npos) << file;
}

TEST_F(DnsUpdateSettingsWrite, TheKeyringTakesTheSecretOutOfTheFile) {
    // Puts the secret into the file first; without this the checks for its absence would pass even
    // if the second write removed nothing.
    ASSERT_TRUE(WriteDnsUpdateSettings(where, Filled()).ok);
    DnsUpdateSettings inKeyring = Filled();
    inKeyring.keyring = YesNo::Of(true);
    inKeyring.keySecret.clear();
    ASSERT_TRUE(WriteDnsUpdateSettings(where, inKeyring).ok);
    const std::string file = ReadFileOrEmpty(where.configPath());
    EXPECT_EQ(file.find("Key secret"), std::string::npos) << file;
    // Looks for the value as well as the key name, so a secret left under some other key or on a
    // line of its own is caught too.
    EXPECT_EQ(file.find(Filled().keySecret), std::string::npos) << file;
    EXPECT_TRUE(ReadDnsUpdateSettings(where).secretInKeyring());
}

TEST_F(DnsUpdateSettingsWrite, AValueThatWouldNotReadBackWritesNothing) {
    const std::string before = ReadFileOrEmpty(where.configPath());
    DnsUpdateSettings broken = Filled();
    // Written as it is, this value would end its line after "c2Vj" and leave "cmV0" as a line of
    // its own, so it could not read back whole.
    broken.keySecret = "c2Vj\r\ncmV0";
    const SettingsWriteOutcome written = WriteDnsUpdateSettings(where, broken);
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.message.find("key secret holds a line break"), std::string::npos)
        << written.message;
    // The message names the key but must not quote any of the secret; "c2Vj" is the part before
    // the line break.
    EXPECT_EQ(written.message.find("c2Vj"), std::string::npos);
    EXPECT_EQ(ReadFileOrEmpty(where.configPath()), before);
}

TEST(DnsUpdateSettingsRead, TheKeyringLeavesTheFilesSecretUnread) {
    const DnsUpdateSettings read = ReadDnsUpdateSettings(
        "[DNS update]\r\nServer=192.0.2.53\r\nKey secret=c2VjcmV0\r\nKeyring=Vrai\r\n");
    EXPECT_TRUE(read.configured());
    // The Key secret line is present, yet Keyring=Vrai makes the reader leave the field empty.
    EXPECT_EQ(read.keySecret, "");
}

}  // namespace
