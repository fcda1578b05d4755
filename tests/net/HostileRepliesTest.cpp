// SPDX-License-Identifier: GPL-3.0-or-later
// What hostile servers say, at the edges the fuzz targets found: the causes
// made from their replies, from libcurl's text of them and from the settings'
// names, and the one wording a libcurl code has in the fetch and the upload.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/ModuleFtp.h"
#include "net/TransferCause.h"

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

// Names from the settings are outside text too: a directory or a file name
// with control bytes shows them escaped, like a peer's reply.
TEST(HostileReplies, NamesFromTheSettingsAreShownEscaped) {
    UploadRequest r = Request("ftp.example.test", "pw12345");
    r.directory = "www\x1b[2J\\x41";
    TransferReport report{CURLE_QUOTE_ERROR, "", {{false, "CWD www\r\n"}, {true, "550 No\r\n"}}};
    const std::string cause = UploadFailureCause(r, false, report);
    ExpectPrintableAscii(cause);
    EXPECT_EQ(
        cause.rfind("the directory www\\x1B[2J\\\\x41 does not exist on the server: 550 No", 0), 0u)
        << cause;
}

// A libcurl code that both the fetch and the upload meet is worded the same
// way for both: only the setting to change and the transfer's own advice
// differ, and libcurl's text comes last.
TEST(HostileReplies, TheSameCodeReadsTheSameForTheFetchAndTheUpload) {
    struct Row {
        CURLcode code;
        long osErrno;
        std::string fetch;   // the check page's cause, whole
        std::string upload;  // the upload's cause, whole
    };
    const Row rows[] = {
        {CURLE_COULDNT_RESOLVE_HOST, 0,
         "Name not found: \"ftp.example.test\" is not a known host. Check the server name in the "
         "check page URL.",
         "Name not found: \"ftp.example.test\" is not a known host. Check the server name in the "
         "FTP host."},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED,
         "Connection refused by ftp.example.test:21: no server listens there. Check the port in "
         "the check page URL and that the server runs.",
         "Connection refused by ftp.example.test:21: no server listens there. Check the port in "
         "the FTP host and that the server runs."},
        {CURLE_COULDNT_CONNECT, ENETUNREACH,
         "Cannot connect to ftp.example.test:21 (Network is unreachable). Check the network and "
         "the address in the check page URL.",
         "Cannot connect to ftp.example.test:21 (Network is unreachable). Check the network and "
         "the address in the FTP host."},
        {CURLE_OPERATION_TIMEDOUT, 0,
         "Timed out: ftp.example.test:21 did not answer in time. Check that the server is up and "
         "reachable from here.",
         "Timed out: ftp.example.test:21 did not answer in time. Check that the server is up and "
         "reachable from here."},
        {CURLE_GOT_NOTHING, 0,
         "The connection to ftp.example.test:21 broke off. Check the server. Detail: libcurl's "
         "words",
         "The connection to ftp.example.test:21 broke off: 220 Welcome. Check the server. Detail: "
         "libcurl's words"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fetch);
        TransferFailure fetch;
        fetch.code = row.code;
        fetch.host = "ftp.example.test";
        fetch.port = 21;
        fetch.errorBuffer = "libcurl's words";
        fetch.osErrno = row.osErrno;
        fetch.fixWhere = "the check page URL";
        EXPECT_EQ(CurlFailureCause(fetch), row.fetch);
        TransferReport report{
            row.code, "libcurl's words", {{true, "220 Welcome\r\n"}}, row.osErrno};
        EXPECT_EQ(UploadFailureCause(Request("ftp.example.test", "pw12345"), false, report),
                  row.upload);
    }
}

}  // namespace
