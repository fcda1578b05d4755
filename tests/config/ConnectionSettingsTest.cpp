// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's writer: the [HTTP]/[FTP] keys and the interval go into
// the settings file in place, or nothing is written and a message says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/ConnectionSettings.h"
#include "fixtures/TempDir.h"

namespace {

// A hand-edited file: a comment, a BOM-free mix of line ends, an unknown key,
// a section the program does not know, and keys in other letter cases.
const std::string kHandEdited =
    "; my settings\r\n[http]\r\nREMOTE FILE = http://old.example/ip \r\n\r\n"
    "[FTP]\r\nDomain Name=old-host:2121\r\nlogin=olduser\r\nPassword=oldpw\r\n"
    "FTP directory=/old\r\nResume=yes\r\n\r\n"
    "[Settings]\r\nTTimer= 2\r\nSave Log=Vrai\r\n[Extra]\r\nkept=\xff\x01 bytes\r\n";

// Baseline input that the writer must accept whole. Its characters are ones a careless parser
// would trip on: "=" and "&" in the URL, brackets round the IPv6 host, and "=", ";", "#" and
// quotes in the password. That password ends in quotes but starts with "p", so it does not count
// as enclosed in quotation marks. The optional strings (second page, CA file, key file, passive,
// keyring) stay unset, and tests that need them fill them in. The interval of 10 has to remain a
// menu choice, or writes of these values would be refused.
ConnectionSettings NewValues() {
    return {.checkPageUrl = "https://checks.example:8443/ip.php?x=1&y=%20",
            .ftpHost = "[2001:db8::5]:21",
            .login = "web user",
            .password = "p=w;#[x]'\"",
            .ftpDirectory = "/www/ip files",
            .intervalMinutes = 10};
}

// The mask 07777 drops the file type bits that st_mode also carries, so the result compares
// directly with an octal mode such as 0640. A failing stat records a test failure but does not
// stop the test; info is zero-initialised, so the function then returns 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Gives a test its own directory and a program location inside it, so nothing carries over from
// one test to the next. The order of the members matters: where is initialised from dir.path(),
// and members are built in declaration order, so dir has to come first.
class ConnectionSettingsTest : public ::testing::Test {
  protected:
    TempDir dir;
    ProgramLocation where{dir.path(), "quorvel"};
    // Reads the file anew on each call, so a call after a write sees the new bytes. Keep the
    // result in a variable when a later comparison needs the old state.
    std::string cfg() const { return ReadFileOrEmpty(where.configPath()); }
};

TEST_F(ConnectionSettingsTest, EveryFieldRoundTripsAndOtherBytesStay) {
    WriteFileBytes(where.configPath(), kHandEdited);
    // 0640 differs from the 0600 a newly created file gets, so the mode check at the end can tell
    // a kept mode from a fresh one. chmod sets the mode exactly, whatever the umask is.
    ASSERT_EQ(::chmod(where.configPath().c_str(), 0640), 0);
    const ConnectionSettings values = NewValues();
    const SettingsWriteOutcome outcome = WriteConnectionSettings(where, values);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    // Compares the whole structure, so the optional fields that were never set must also read back
    // as unset.
    EXPECT_EQ(ReadConnectionSettings(where), values);
    // Each key is rewritten on its own line, under the name as the program
    // writes it; nothing else moves.
    EXPECT_EQ(cfg(), "; my settings\r\n[http]\r\nRemote file=" + values.checkPageUrl +
                         "\r\n\r\n[FTP]\r\nDomain Name=[2001:db8::5]:21\r\nLogin=web user\r\n"
                         "Password=p=w;#[x]'\"\r\nFTP directory=/www/ip files\r\nResume=yes\r\n\r\n"
                         "[Settings]\r\nTTimer= 10\r\nSave Log=Vrai\r\n[Extra]\r\nkept=\xff\x01 "
                         "bytes\r\n");
    // An update must leave the permissions the user chose, even though the file holds a password.
    EXPECT_EQ(ModeOf(where.configPath()), 0640u);
}

// No file is put in place first, so the write has to create it. The password is stored as plain
// text, hence no access for group or others.
TEST_F(ConnectionSettingsTest, MissingFileIsCreatedOwnerOnly) {
    ASSERT_TRUE(WriteConnectionSettings(where, NewValues()).ok);
    EXPECT_EQ(ReadConnectionSettings(where), NewValues());
    EXPECT_EQ(ModeOf(where.configPath()), 0600u);
}

// Starts from valid values and spoils one field per row, so the message and the reported field can
// come from that field alone. The field is a pointer to member, which lets one loop body serve the
// different strings.
TEST_F(ConnectionSettingsTest, ValuesTheFileCannotKeepAreRefusedAndNothingIsWritten) {
    struct Row {
        const char* name;
        std::string ConnectionSettings::*field;
        std::string value;
        std::string message;
        SettingsField at;
    };
    const Row rows[] = {
        {"LF in the URL", &ConnectionSettings::checkPageUrl, "http://a/\n[FTP]",
         "The check page URL holds a line break. Enter it on one line.",
         SettingsField::CheckPageUrl},
        {"CR in the host", &ConnectionSettings::ftpHost, "host\r",
         "The FTP host holds a line break. Enter it on one line.", SettingsField::FtpHost},
        {"NUL in the password", &ConnectionSettings::password, std::string("pw\0x", 4),
         "The password holds a NUL character. Enter it again without it.", SettingsField::Password},
        {"CR LF in the directory", &ConnectionSettings::ftpDirectory, "/a\r\nDELE x",
         "The FTP directory holds a line break. Enter it on one line.",
         SettingsField::FtpDirectory},
        {"trailing space in the password", &ConnectionSettings::password, "secret ",
         "The password starts or ends with a space or tab, which the settings file drops. "
         "Remove it.",
         SettingsField::Password},
        {"leading tab in the login", &ConnectionSettings::login, "\tme",
         "The login starts or ends with a space or tab, which the settings file drops. Remove "
         "it.",
         SettingsField::Login},
        {"quoted password", &ConnectionSettings::password, "'secret'",
         "The password is enclosed in quotation marks, which the settings file drops. Remove "
         "them.",
         SettingsField::Password},
        {"255 bytes", &ConnectionSettings::checkPageUrl, "http://a/" + std::string(246, 'x'),
         "The check page URL is longer than 254 bytes, which the settings file cuts. Shorten "
         "it.",
         SettingsField::CheckPageUrl},
        {"LF in the second page", &ConnectionSettings::secondCheckPageUrl, "http://b/\nx",
         "The second check page URL holds a line break. Enter it on one line.",
         SettingsField::SecondCheckPageUrl},
    };
    // Written once, before the loop: a refusal leaves the file untouched, so the next row starts
    // from the same bytes. A row accepted by mistake would therefore make the later rows fail too.
    WriteFileBytes(where.configPath(), kHandEdited);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionSettings values = NewValues();
        // The member access row.field binds tighter than the .* operator, so this assigns to the
        // field of values that the row names.
        values.*row.field = row.value;
        const SettingsWriteOutcome outcome = WriteConnectionSettings(where, values);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, row.message);
        EXPECT_EQ(outcome.field, row.at);
        EXPECT_EQ(cfg(), kHandEdited);
    }
}

TEST_F(ConnectionSettingsTest, SecureUploadOptionsAreWrittenOnlyWhenTheyMatter) {
    WriteFileBytes(where.configPath(), kHandEdited);
    ConnectionSettings values = NewValues();
    values.caFile = "/home/me/ftp server.pem";
    values.keyFile = "/home/me/.ssh/id_ed25519";
    values.passive = "Vrai";
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    // The path with a space in it has to come back whole, without any quoting in the file.
    EXPECT_EQ(ReadConnectionSettings(where), values);
    // Beside the other FTP keys, after the last of them.
    EXPECT_NE(cfg().find("Resume=yes\r\nCA file=/home/me/ftp server.pem\r\nKey "
                         "file=/home/me/.ssh/id_ed25519\r\nPassive=Vrai\r\n"),
              std::string::npos)
        << cfg();
    // Emptied again: the keys stay, empty, which reads as not set.
    values.caFile.clear();
    values.keyFile.clear();
    values.passive.clear();
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    // The emptied keys are still in the file, yet the result must equal values whose strings are
    // empty.
    EXPECT_EQ(ReadConnectionSettings(where), values);
    EXPECT_NE(cfg().find("CA file=\r\nKey file=\r\nPassive=\r\n"), std::string::npos) << cfg();

    // Kept as it is when the file holds a word of its own there.
    values.passive = "oui";
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(ReadConnectionSettings(where).passive, "oui");
}

TEST_F(ConnectionSettingsTest, ThePasswordInTheKeyringLeavesTheFileAndComesBackToIt) {
    WriteFileBytes(where.configPath(), kHandEdited);
    ASSERT_EQ(::chmod(where.configPath().c_str(), 0640), 0);
    ConnectionSettings values = NewValues();
    values.keyring = "Vrai";
    // values still carries the password here; the keyring choice alone makes the writer take the
    // Password line out of the file.
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(cfg(), "; my settings\r\n[http]\r\nRemote file=" + values.checkPageUrl +
                         "\r\n\r\n[FTP]\r\nDomain Name=[2001:db8::5]:21\r\nLogin=web user\r\n"
                         "FTP directory=/www/ip files\r\nResume=yes\r\nKeyring=Vrai\r\n\r\n"
                         "[Settings]\r\nTTimer= 10\r\nSave Log=Vrai\r\n[Extra]\r\nkept=\xff\x01 "
                         "bytes\r\n");
    EXPECT_EQ(ModeOf(where.configPath()), 0640u);
    EXPECT_TRUE(ReadConnectionSettings(where).passwordInKeyring());
    // The reader returns an empty password in keyring mode, so a caller cannot get it from these
    // settings.
    EXPECT_EQ(ReadConnectionSettings(where).password, "");

    // Back into the file: the password where it was, the choice remembered.
    values.keyring = "Faux";
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(ReadConnectionSettings(where), values);
    // The earlier write deleted the Password line, so there is no line left to rewrite. The key is
    // added anew at the end of [FTP], after Keyring and before the blank line that closes the
    // section.
    EXPECT_NE(cfg().find("Login=web user\r\nFTP directory=/www/ip files\r\nResume=yes\r\n"
                         "Keyring=Faux\r\nPassword=p=w;#[x]'\"\r\n\r\n[Settings]"),
              std::string::npos)
        << cfg();

    // A Password line left in such a file by hand is not the one in use.
    WriteFileBytes(where.configPath(), "[FTP]\r\nPassword=stale\r\nKeyring=Vrai\r\n");
    // Keyring=Vrai decides: the value "stale" is ignored although the line is there.
    EXPECT_EQ(ReadConnectionSettings(where).password, "");
}

TEST_F(ConnectionSettingsTest, TheSecondCheckPageGoesIntoHttpOnlyWhenSet) {
    WriteFileBytes(where.configPath(), kHandEdited);
    ConnectionSettings values = NewValues();
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    // An unset second page must not leave an empty key behind in a file that never had one.
    EXPECT_EQ(cfg().find("Second check page"), std::string::npos) << cfg();

    values.secondCheckPageUrl = "https://other.example/ip";
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(ReadConnectionSettings(where), values);
    // In [HTTP], after the check page's own key.
    EXPECT_NE(cfg().find("Remote file=" + values.checkPageUrl +
                         "\r\nSecond check page=https://other.example/ip\r\n"),
              std::string::npos)
        << cfg();

    values.secondCheckPageUrl.clear();  // emptied: no second page any more
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(ReadConnectionSettings(where), values);
}

TEST_F(ConnectionSettingsTest, LongestValueTheFileKeepsIsAccepted) {
    ConnectionSettings values = NewValues();
    values.checkPageUrl = "http://a/" + std::string(245, 'x');
    ASSERT_EQ(values.checkPageUrl.size(), 254u);
    ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
    EXPECT_EQ(ReadConnectionSettings(where).checkPageUrl, values.checkPageUrl);
}

TEST_F(ConnectionSettingsTest, IntervalIsOneOfTheMenuChoices) {
    // The first pass creates the file, and the later ones update the interval in the file already
    // there.
    for (int minutes : {2, 10, 60}) {
        ConnectionSettings values = NewValues();
        values.intervalMinutes = minutes;
        ASSERT_TRUE(WriteConnectionSettings(where, values).ok);
        EXPECT_EQ(ReadConnectionSettings(where).intervalMinutes, minutes);
    }
    ConnectionSettings odd = NewValues();
    odd.intervalMinutes = 5;
    // Holds the file as the last pass left it, with 60 minutes, to show that the refused 5 changes
    // nothing.
    const std::string before = cfg();
    const SettingsWriteOutcome refused = WriteConnectionSettings(where, odd);
    EXPECT_EQ(refused.message, "The interval must be 2, 10 or 60 minutes.");
    EXPECT_EQ(refused.field, SettingsField::Interval);
    EXPECT_EQ(cfg(), before);
    // A hand-edited interval that is no menu choice reads as the first-run hour.
    WriteFileBytes(where.configPath(), "[Settings]\r\nTTimer=7\r\n");
    // Reading is more lenient than writing: 7 in the file gives 60 and no error, while the writer
    // refuses such a number.
    EXPECT_EQ(ReadConnectionSettings(where).intervalMinutes, 60);
}

TEST_F(ConnectionSettingsTest, UnwritableDirectoryNamesTheFile) {
    TempDir other;
    // The directory is never created, so the write fails even for root, whom read-only permission
    // bits would not stop. It also shows that the writer does not create a missing program
    // directory.
    ProgramLocation readOnly{other.file("missing-dir"), "quorvel"};
    const SettingsWriteOutcome outcome = WriteConnectionSettings(readOnly, NewValues());
    EXPECT_FALSE(outcome.ok);
    // Looks for the full path and the fixed words, leaving the rest of the message free to vary.
    EXPECT_NE(outcome.message.find(readOnly.configPath() + " could not be written"),
              std::string::npos)
        << outcome.message;
}

}  // namespace
