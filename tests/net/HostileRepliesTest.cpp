// What hostile servers say, at the edges the fuzz targets found: the causes
// made from their replies and from libcurl's text of them.

#include <gtest/gtest.h>

#include <string>

#include "net/Upload.h"

namespace {

UploadRequest Request(const std::string& host, const std::string& password) {
    UploadRequest r;
    r.host = host;
    r.user = "webuser";
    r.password = password;
    r.directory = "/www";
    r.remoteName = "IP_Actu.php";
    r.localPath = "/tmp/IP_Actu.php";
    return r;
}

void ExpectPrintableAscii(const std::string& cause) {
    for (unsigned char c : cause) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << cause;
    }
}

// A password with bytes outside ASCII is found before the reply is made
// printable: its printable form does not leak either, nor does a copy in
// libcurl's own text.
TEST(HostileReplies, APasswordTheServerRepeatsNeverShowsInAnyForm) {
    struct Row {
        const char* name;
        std::string host;
        std::string password;
        TransferReport report;
        std::string leak;  // what the cause showed of the password
    };
    const Row rows[] = {
        {"reply with an accented password",
         "ftp.example.test",
         "secr\xc3\xa9t",
         {CURLE_LOGIN_DENIED,
          "",
          {{true, "220 Welcome\r\n"},
           {false, "USER webuser\r\n"},
           {true, "331 Password required\r\n"},
           {false, "PASS secr\xc3\xa9t\r\n"},
           {true, "530 Login incorrect for secr\xc3\xa9t\r\n"}}},
         "secr\\xC3\\xA9t"},
        // The fuzz target's input: the password in libcurl's error text.
        {"error text",
         "ftps://[2001:db8::1]:990",
         "\x1d%s",
         {CURLE_COULDNT_CONNECT, "\x1d%s", {}},
         "\\x1D%s"},
        {"reply cut at its limit",
         "ftp.example.test",
         "p\xc3\xa4ssword-long",
         {CURLE_LOGIN_DENIED,
          "",
          {{true, "530 " + std::string(190, 'x') + " p\xc3\xa4ssword-long\r\n"}}},
         "p\\xC3\\xA4ssw"},
        // The fuzz target's input: the server spells the password as this
        // program escapes it; a backslash of its own is doubled, so it never
        // reads as the password's visible form.
        {"reply in our own escapes",
         "ftp.example.test",
         "\xc5RzG\xde#\r",
         {CURLE_REMOTE_FILE_NOT_FOUND, "", {{true, "550 not found: \\xC5RzG\\xDE#\\r\r\n"}}},
         "\\xC5RzG\\xDE#\\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string cause =
            UploadFailureCause(Request(row.host, row.password), false, row.report);
        EXPECT_EQ(cause.find(row.leak), std::string::npos) << cause;
        EXPECT_EQ(cause.find(row.password), std::string::npos) << cause;
        ExpectPrintableAscii(cause);
    }
}

TEST(HostileReplies, ControlCharactersAndLengthStayOutOfTheCause) {
    TransferReport report{
        CURLE_QUOTE_ERROR,
        "QUOT command failed with 550",
        {{false, "CWD /www\r\n"},
         {true, "550 /www: \x1b[31mNo such\x07 file\xff" + std::string(5000, 'y') + "\r\n"}}};
    const std::string cause =
        UploadFailureCause(Request("ftp.example.test", "pw12345"), false, report);
    ExpectPrintableAscii(cause);
    EXPECT_LT(cause.size(), 600u) << cause;
    EXPECT_NE(cause.find("the directory /www does not exist on the server: 550 /www: \\x1B[31mNo"),
              std::string::npos)
        << cause;
}

}  // namespace
