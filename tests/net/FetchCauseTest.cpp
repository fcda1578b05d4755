// SPDX-License-Identifier: GPL-3.0-or-later
// Every failed fetch says what failed and what to fix, against real servers
// on loopback.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/TransferCause.h"
#include "net/detectIPphp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Builds the path of the test server's /body page, which answers with the given status and text.
// The text goes through UrlEncode because the cases put line breaks, an escape byte and markup in
// it, which a raw query string could not carry. Body(403, "") gives "/body?status=403&text=".
std::string Body(int status, const std::string& text) {
    return "/body?status=" + std::to_string(status) + "&text=" + UrlEncode(text);
}

// True when every byte is printable ASCII: a cause is one line that a
// terminal, a tooltip and a notification show as it is.
bool IsOnePrintableLine(const std::string& text) {
    // Read as unsigned, a byte such as 0xE9 is 233 and falls above 0x7E, whatever the sign of
    // plain char. CR, LF, tab and ESC fall below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    // Empty text does not count as a line, so a failure that gives no cause at all is caught too.
    return !text.empty();
}

// The servers are static and start once for the whole suite; each test gets its own fixture object
// and so its own environment_. A root body set on a server stays until another test sets it.
class FetchCauseTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<HttpTestServer>();
        keys_ = std::make_unique<SelfSignedCertificate>();
        // The TLS server is started with these two files, so a key pair that could not be made
        // ends the setup here.
        ASSERT_TRUE(keys_->made);
        tls_ = std::make_unique<HttpTestServer>(keys_->certificate, keys_->key);
        // The TLS server holds a good address, so the certificate is the one thing that can fail a
        // fetch from it.
        tls_->setRootBody("1.2.3.4");
        // A port that was free a moment ago: nothing listens there.
        closed_ = std::make_unique<ServerProcess>(std::vector<std::string>{
            "/usr/bin/python3", "-c",
            "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
            "print(s.getsockname()[1], flush=True); s.close(); "
            "import sys; sys.stdin.read()"});
    }
    // The TLS server goes before keys_, whose certificate and key it was started with.
    static void TearDownTestSuite() {
        server_.reset();
        tls_.reset();
        closed_.reset();
        keys_.reset();
    }
    void SetUp() override { environment_.clearProxies(); }

    static std::unique_ptr<HttpTestServer> server_;
    static std::unique_ptr<HttpTestServer> tls_;
    // The child binds port 0, prints the port the system chose, closes the socket and then blocks
    // on stdin. Its port() is thus a known number with no listener behind it.
    static std::unique_ptr<ServerProcess> closed_;
    static std::unique_ptr<SelfSignedCertificate> keys_;
    ScopedEnvironment environment_;
};
std::unique_ptr<HttpTestServer> FetchCauseTest::server_;
std::unique_ptr<HttpTestServer> FetchCauseTest::tls_;
std::unique_ptr<ServerProcess> FetchCauseTest::closed_;
std::unique_ptr<SelfSignedCertificate> FetchCauseTest::keys_;

TEST_F(FetchCauseTest, EachFailureNamesItsCause) {
    // The system picks the ports at run time, so the expected texts have to be built from them
    // rather than written out.
    const std::string port = std::to_string(server_->port());
    const std::string here = "127.0.0.1:" + port;
    // A label of 64 letters is longer than DNS allows: the resolver refuses it
    // before it sends any query, so the name is "not found" without a network.
    const std::string unknownHost = std::string(64, 'a') + ".test";
    // Holds CR, LF, ESC and tab, each of which must come back as a visible escape. At 57 bytes it
    // stays under the 80 that a cause quotes, so it is expected whole and without dots.
    const std::string markup = "<html>\r\n<body>\x1b[31mYour address is 1.2.3.4</body>\t</html>";
    // Twenty bytes over the quoted part: the cause shows the first 80 and then gives the full
    // size, "... (100 bytes)".
    const std::string long100(100, 'x');
    struct Case {
        const char* name;
        std::string url;
        std::string cause;  // the whole cause, or its start when prefixOnly
        // Set for causes that end in a detail text from the libraries below, whose wording is not
        // fixed here. The part before it is still compared exactly.
        bool prefixOnly;
    };
    // The 404 and 500 rows carry a good address in the body, so they also prove that the status is
    // judged before the text. Rows are built after the servers run, since their URLs need the
    // ports.
    const Case cases[] = {
        {"no URL", "", "No check page URL is set. Enter it in the settings.", false},
        {"not a URL", "not a url",
         "The check page URL \"not a url\" is not a URL. Write it as http://server/page.", false},
        {"other scheme", "ftp://" + here + "/ip",
         "The check page URL \"ftp://" + here + "/ip\" must start with http:// or https://.",
         false},
        {"placeholder", "http://checkpage.invalid/ip_check.php",
         "The check page URL still names the placeholder host \"checkpage.invalid\". Enter "
         "your own web server in the settings.",
         false},
        {"name not found", "http://" + unknownHost + "/ip",
         "Name not found: \"" + unknownHost +
             "\" is not a known host. Check the server name in the check page URL.",
         false},
        {"connection refused", "http://127.0.0.1:" + std::to_string(closed_->port()) + "/",
         "Connection refused by 127.0.0.1:" + std::to_string(closed_->port()) +
             ": no server listens there. Check the port in the check page URL and that the "
             "server runs.",
         false},
        {"timed out", server_->url("/hang"),
         "Timed out: " + here +
             " did not answer in time. Check that the server is up and reachable from here.",
         false},
        {"certificate not trusted", tls_->url("/"),
         "Certificate not trusted for 127.0.0.1:" + std::to_string(tls_->port()) +
             ". Give the server a certificate from a trusted authority for this name. Detail: "
             "SSL certificate problem: self-signed certificate",
         true},
        {"HTTP 404", server_->url(Body(404, "1.2.3.4")),
         "HTTP status 404 from the check page. No page at this address: check the path in the "
         "check page URL.",
         false},
        {"HTTP 403", server_->url(Body(403, "")),
         "HTTP status 403 from the check page. The page is not public: allow access to it on "
         "the server.",
         false},
        {"HTTP 500", server_->url(Body(500, "1.2.3.4")),
         "HTTP status 500 from the check page. The web server failed: see its error log.", false},
        {"markup", server_->url(Body(200, markup)),
         "The answer is not one address: \"<html>\\r\\n<body>\\x1B[31mYour address is "
         "1.2.3.4</body>\\t</html>\". The check page must answer only the address.",
         false},
        {"80 characters shown", server_->url(Body(200, long100)),
         "The answer is not one address: \"" + std::string(80, 'x') +
             "\"... (100 bytes). The check page must answer only the address.",
         false},
        {"empty answer", server_->url(Body(200, "")),
         "The answer is not one address: \"\". The check page must answer only the address.",
         false},
        {"two addresses", server_->url(Body(200, "1.2.3.4\n5.6.7.8\n")),
         "The answer is not one address: \"1.2.3.4\\n5.6.7.8\\n\". The check page must answer "
         "only the address.",
         false},
        {"too long", server_->url("/big"),
         "The answer is not one address: it is longer than 64 KiB. The check page must answer "
         "only the address.",
         false},
        {"redirect loop", server_->url("/loop"),
         "More than 5 redirects. Check the check page URL: it should name the page itself.", false},
        {"redirect to FTP", server_->url("/redirect?to=" + UrlEncode("ftp://" + here + "/ip")),
         "Redirected to a page that is not http or https. Check the check page URL. Detail: ",
         true},
        {"cut short", server_->url("/drop"),
         "The connection to " + here + " broke off. Check the server. Detail: ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The short limits keep the row that waits for /hang from holding up the suite.
        const FetchResult result = FetchCheckPage(c.url, ShortLimits());
        EXPECT_FALSE(result.ok);
        if (c.prefixOnly) {
            // A cause shorter than the expected start gives a shorter substring, which compares
            // unequal, so it fails instead of passing by accident.
            EXPECT_EQ(result.cause.substr(0, c.cause.size()), c.cause) << result.cause;
        } else {
            EXPECT_EQ(result.cause, c.cause);
        }
        // For the rows compared only by their start, this is the check that covers the rest of the
        // cause, including the library detail.
        EXPECT_TRUE(IsOnePrintableLine(result.cause)) << result.cause;
    }
}

TEST_F(FetchCauseTest, SuccessCarriesNoCause) {
    // The line end after the address belongs to a good answer and must not produce a cause.
    server_->setRootBody("1.2.3.4\r\n");
    const FetchResult result = FetchCheckPage(server_->url("/"), ShortLimits());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.cause, "");
}

TEST_F(FetchCauseTest, RedirectedFailureNamesThePageReached) {
    // The configured page answers with a redirect to a closed port: the cause
    // names where the fetch ended, the place the user must look at.
    const std::string target = "http://127.0.0.1:" + std::to_string(closed_->port()) + "/ip";
    const FetchResult result =
        FetchCheckPage(server_->url("/redirect?to=" + UrlEncode(target)), ShortLimits());
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // cause begins with the text. The colon after the port stops port 4000 from matching a cause
    // about port 40001.
    EXPECT_EQ(result.cause.rfind(
                  "Connection refused by 127.0.0.1:" + std::to_string(closed_->port()) + ":", 0),
              0u)
        << result.cause;
}

TEST(QuoteVisible, ShowsEveryByteOutsidePrintableAscii) {
    struct Row {
        // A std::string with an explicit length can hold a zero byte; a plain literal would end at
        // it.
        std::string bytes;
        std::size_t max;
        std::string quoted;
    };
    // The dots appear only when something was left out: with a limit of 3, "abcdef" becomes "abc"
    // in quotes and three dots, while "abc" fits exactly and gets none. Bytes of 0x80 and up are
    // escaped one by one, so the two bytes of a UTF-8 letter give two escapes.
    const Row rows[] = {
        {"", 80, "\"\""},
        {"1.2.3.4", 80, "\"1.2.3.4\""},
        {"a\r\nb\tc", 80, "\"a\\r\\nb\\tc\""},
        {std::string("a\0b", 3), 80, "\"a\\x00b\""},
        {"\x1b[2J\x7f", 80, "\"\\x1B[2J\\x7F\""},
        {"caf\xc3\xa9", 80, "\"caf\\xC3\\xA9\""},
        {"abcdef", 3, "\"abc\"..."},
        {"abc", 3, "\"abc\""},
        // The limit counts bytes of the answer, not the escapes written for them.
        {"\n\n\n\n", 2, "\"\\n\\n\"..."},
    };
    for (const auto& row : rows) {
        // Printed in escaped form, since the raw rows hold control bytes that would garble the
        // trace.
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        EXPECT_EQ(QuoteVisible(row.bytes, row.max), row.quoted);
    }
}

TEST(CurlFailureCause, ConnectFailuresOtherThanRefusedNameTheSystemError) {
    // The failure is filled in by hand, so the text is tested without a network and does not
    // depend on the routes of the machine.
    TransferFailure failure;
    failure.code = CURLE_COULDNT_CONNECT;
    failure.host = "192.0.2.1";
    failure.port = 80;
    // The words in brackets are the system's own text for this error number. A refused connection
    // has a cause of its own and does not take this form.
    failure.osErrno = ENETUNREACH;
    // Goes into the closing advice as it stands: "the address in" is followed by this text.
    failure.fixWhere = "the check page URL";
    EXPECT_EQ(CurlFailureCause(failure),
              "Cannot connect to 192.0.2.1:80 (Network is unreachable). Check the network and "
              "the address in the check page URL.");
}

// The host of a page a redirect reached is the peer's choice: it is shown
// escaped like the peer's other texts.
TEST(CurlFailureCause, TheHostOfAPageReachedIsShownEscaped) {
    TransferFailure failure;
    failure.code = CURLE_SSL_CONNECT_ERROR;
    // Bytes 0xE9 and 0x1B must come out as visible escapes, while the printable "[2J" after them
    // stays as it is.
    failure.host = "evil.example.test\xe9\x1b[2J";
    failure.port = 8443;
    // The detail taken from the error buffer is escaped in the same way as the host: byte 0x02 is
    // written out and the equals sign kept.
    failure.errorBuffer = "\x02=";
    EXPECT_EQ(CurlFailureCause(failure),
              "Secure connection to evil.example.test\\xE9\\x1B[2J:8443 failed. Check that the "
              "server speaks TLS on this port. Detail: \\x02=");
}

}  // namespace
