// SPDX-License-Identifier: GPL-3.0-or-later
// The check page fetch against a real HTTP server on loopback.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/FormConsole.h"
#include "fixtures/FakePorts.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/detectIPphp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// A console whose internet port is the real one.
struct RealInternetConsole : CurlConsoleRig {
    // Log entries affiche has made.
    int afficheCount() const {
        int count = 0;
        // Counts the marker that each entry carries. The search goes on one character after the
        // last hit, so the same hit is not found twice, and ends when none is left.
        for (size_t at = console.LogDirect.find(" - IP = "); at != std::string::npos;
             at = console.LogDirect.find(" - IP = ", at + 1)) {
            ++count;
        }
        return count;
    }
};

// One server runs for the whole suite, so its root body and its request log carry over from test
// to test. Tests therefore set the root body they need and compare the log only with what it held
// before.
class FetchTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<HttpTestServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    // Without this, a proxy variable from the shell would change the route of each fetch; the
    // proxy tests set their own afterwards.
    void SetUp() override { environment_.clearProxies(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite, while server_ holds a server.
    static HttpTestServer& server() { return *server_; }
    ScopedEnvironment environment_;

  private:
    static std::unique_ptr<HttpTestServer> server_;
};
std::unique_ptr<HttpTestServer> FetchTest::server_;

struct PageCase {
    const char* name;
    std::string path;  // empty: the root, answering rootBody
    std::string rootBody;
    // A question mark stands for an address that could not be found.
    std::string expectedIpActu;
    int expectedFlag;
    int expectedAffiche;
};

// The text is encoded because the rows put line breaks and even a zero byte in it. The result is a
// path only: server().url() makes it a full URL, and a redirect can also name it as it is.
std::string Body(int status, const std::string& text) {
    return "/body?status=" + std::to_string(status) + "&text=" + UrlEncode(text);
}

TEST_F(FetchTest, CheckPageAnswersGiveTheirOutcome) {
    const std::string html = "<html><body>Your address: 1.2.3.4</body></html>";
    // Far below the size limit, so this row fails for what the text says and not for its length.
    const std::string twoKiB(2048, 'a');
    const PageCase cases[] = {
        {"bare IPv4", "", "1.2.3.4", "1.2.3.4", 0, 0},
        {"with LF", "", "1.2.3.4\n", "1.2.3.4", 0, 0},
        {"with CR LF", "", "1.2.3.4\r\n", "1.2.3.4", 0, 0},
        {"blanks around", "", " \t81.2.3.4 \r\n\n", "81.2.3.4", 0, 0},
        {"IPv6", "", "2001:db8::42\n", "2001:db8::42", 0, 0},
        {"HTML", "", html, "?", 1, 1},
        {"empty", "", "", "?", 1, 1},
        {"two addresses", "", "1.2.3.4\n5.6.7.8\n", "?", 1, 1},
        {"text around", "", "IP=1.2.3.4", "?", 1, 1},
        {"2 KiB of text", "", twoKiB, "?", 1, 1},
        {"404 with an address", Body(404, "1.2.3.4"), "", "?", 1, 1},
        {"500 with an address", Body(500, "1.2.3.4\r\n"), "", "?", 1, 1},
        {"redirect to a good page", "/redirect?to=" + UrlEncode(Body(200, "9.8.7.6\n")), "",
         "9.8.7.6", 0, 0},
        {"301 to a good page",
         "/redirect?code=301&to=" + UrlEncode(server().url(Body(200, "9.8.7.6"))), "", "9.8.7.6", 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new console for each row, because a success does not clear FlagErreurHttp: a flag left
        // by one failing row would spoil the good rows after it.
        RealInternetConsole rig;
        if (c.path.empty()) {
            server().setRootBody(c.rootBody);
            UrlIP = server().url("/");
        } else {
            UrlIP = server().url(c.path);
        }
        // Takes the page from UrlIP and leaves its result in IPActu, both outside the console; the
        // flag, the texts and the log go to the console.
        DetecterIP(rig.console);
        EXPECT_EQ(IPActu, c.expectedIpActu);
        EXPECT_EQ(rig.console.FlagErreurHttp, c.expectedFlag);
        EXPECT_EQ(rig.afficheCount(), c.expectedAffiche);
        if (c.expectedFlag == 1) {
            EXPECT_EQ(rig.console.MessageEtat, "Erreur HTTP");
            EXPECT_EQ(rig.console.controls.LabelIpCaption, "Erreur HTTP");
        }
        // Exactly one change to the hourglass and one back, on failures as well as successes, so
        // that no outcome leaves the window with a busy pointer.
        EXPECT_EQ(rig.window.pointers,
                  (std::vector<MousePointer>{MousePointer::Hourglass, MousePointer::Default}));
    }
}

TEST_F(FetchTest, SuccessAfterAnEarlierFailureLeavesTheFlagSet) {
    RealInternetConsole rig;
    // Set by hand to stand for an earlier failure. DetecterIP raises the flag but a success does
    // not lower it, so a 1 after the call does not show that this call failed.
    rig.console.FlagErreurHttp = 1;
    server().setRootBody("1.2.3.4");
    UrlIP = server().url("/");
    DetecterIP(rig.console);
    EXPECT_EQ(IPActu, "1.2.3.4");
    EXPECT_EQ(rig.console.FlagErreurHttp, 1);
    EXPECT_EQ(rig.afficheCount(), 0);
}

TEST_F(FetchTest, RequestIsAPlainGetFromToto) {
    server().setRootBody("1.2.3.4");
    // The log holds the requests of earlier tests too; its length now marks where this request
    // begins.
    const std::string before = server().requestLog();
    // Fatal on failure, since without a finished fetch there would be no request worth comparing.
    ASSERT_TRUE(FetchCheckPage(server().url("/")).ok);
    const std::string request = server().requestLog().substr(before.size());
    // Exactly the request line and the three headers libcurl always sends.
    EXPECT_EQ(request, "GET / HTTP/1.1\nHost: 127.0.0.1:" + std::to_string(server().port()) +
                           "\nUser-Agent: toto\nAccept: */*\n\n");
}

TEST_F(FetchTest, ProxyComesFromTheEnvironment) {
    // Port 1 is closed: the answer can only come through the proxy.
    const std::string target = "http://127.0.0.1:1" + Body(200, "1.2.3.4");
    // From here on the test server plays the proxy: it gets the request meant for port 1 and
    // answers it itself.
    environment_.set("http_proxy", server().url(""));
    const std::string before = server().requestLog();
    FetchResult viaProxy = FetchCheckPage(target, ShortLimits());
    EXPECT_TRUE(viaProxy.ok);
    EXPECT_EQ(viaProxy.body, "1.2.3.4");
    // A request to a proxy names the full URL in its first line, where a direct one names only the
    // path. Searching from the old length keeps earlier entries from matching.
    EXPECT_NE(server().requestLog().find("GET " + target + " HTTP/1.1", before.size()),
              std::string::npos);

    // The proxy is still set, but this host is now exempt from it. The fetch goes directly to port
    // 1 and must fail, which shows that both variables are obeyed.
    environment_.set("no_proxy", "127.0.0.1");
    EXPECT_FALSE(FetchCheckPage(target, ShortLimits()).ok);
}

TEST_F(FetchTest, ReservedNamesNeverLeaveTheMachine) {
    // With a proxy in the environment any request would reach the proxy
    // without a DNS look-up; the log shows that none was made.
    environment_.set("http_proxy", server().url(""));
    // The https URL in the list looks at this variable and not at http_proxy, so both are needed
    // for a stray request to show up in the log.
    environment_.set("https_proxy", server().url(""));
    const std::string before = server().requestLog();
    // The rows vary what a plain comparison would miss: upper case, a dot at the end, a longer
    // name in front and the bare name alone.
    for (const char* url :
         {"http://checkpage.invalid/ip.php", "http://CheckPage.INVALID./ip",
          "https://www.example.invalid/", "http://invalid/", "http://INVALID./"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(FetchCheckPage(url, ShortLimits()).ok);
    }
    EXPECT_EQ(server().requestLog(), before);
    // A name that merely ends in the same letters is an ordinary name.
    EXPECT_TRUE(FetchCheckPage("http://notinvalid" + Body(200, "1.2.3.4"), ShortLimits()).ok);
}

TEST_F(FetchTest, BadInputAndFaultsFailWithinBounds) {
    // The child gives its port back before it waits on stdin, so the number it printed leads to a
    // refused connection.
    ServerProcess refused({"/usr/bin/python3", "-c",
                           "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                           "print(s.getsockname()[1], flush=True); s.close(); "
                           "import sys; sys.stdin.read()"});
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(refused.port()) + "/";
    // The last row is 12 bytes long with a zero byte after the address. Code that stopped at that
    // byte would see a good address, so the row proves that the full length is judged.
    const std::string urls[] = {
        "",
        "not a url",
        "http://",
        "127.0.0.1/ip.php",  // no scheme: nothing is guessed
        "gopher://127.0.0.1:" + std::to_string(server().port()) + "/",
        "ftp://127.0.0.1:" + std::to_string(server().port()) + "/ip.txt",
        "file:///etc/hostname",
        closedPort,
        server().url("/hang"),
        server().url("/drip?text=" + UrlEncode("1.2.3.4")),
        server().url("/drop"),
        server().url("/loop"),
        server().url("/big"),
        server().url("/header-only"),
        server().url(Body(200, std::string("1.2.3.4\0evil", 12))),
    };
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        FetchResult result;
        // The clock runs around the whole fetch, redirects and waiting included, so the bound
        // holds for the call and not just for one step of it.
        auto took = Elapsed([&] { result = FetchCheckPage(url, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        // A failed fetch hands over no text, not even the part that had arrived, so a caller
        // cannot take half an answer for an address.
        EXPECT_TRUE(result.body.empty());
        EXPECT_LT(took, kShortBound);
    }
}

TEST_F(FetchTest, BodyLimitIsExact) {
    // Blanks pad an address up to the limit: accepted; one byte more is not.
    const std::string padded = "1.2.3.4" + std::string(static_cast<size_t>(kMaxBodyBytes) - 7, ' ');
    server().setRootBody(padded);
    FetchResult atLimit = FetchCheckPage(server().url("/"));
    EXPECT_TRUE(atLimit.ok);
    EXPECT_EQ(atLimit.body, padded);
    // The extra byte is a blank, which would be cut off around an address anyway, so only the size
    // can refuse this answer.
    server().setRootBody(padded + " ");
    EXPECT_FALSE(FetchCheckPage(server().url("/")).ok);
}

TEST_F(FetchTest, RedirectsLeadOnlyToWebPages) {
    // Both targets hold a good address: only the scheme can refuse them.
    FtpTestServer ftp;
    WriteFileBytes(ftp.home() + "/ip.txt", "1.2.3.4");
    TempDir local;
    WriteFileBytes(local.file("ip.txt"), "1.2.3.4");
    const std::string targets[] = {
        "ftp://" + ftp.user() + ":" + ftp.password() + "@" + ftp.host() + "/ip.txt",
        "file://" + local.file("ip.txt"),
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(FetchCheckPage(server().url("/redirect?to=" + UrlEncode(target))).ok);
        // The same target given directly must fail as well, so the rule on schemes holds for the
        // first URL and for redirects alike.
        EXPECT_FALSE(FetchCheckPage(target).ok);
    }
    // Not a single command reached the FTP server: the fetch was refused before any login, not
    // after a failed one.
    EXPECT_TRUE(ftp.commands().empty());
}

TEST_F(FetchTest, RefusedPortGoesStraightToTheHttpError) {
    ServerProcess refused({"/usr/bin/python3", "-c",
                           "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                           "print(s.getsockname()[1], flush=True); s.close(); "
                           "import sys; sys.stdin.read()"});
    RealInternetConsole rig;
    // A refused connection fails at once, so the normal limits of DetecterIP do not slow this
    // test.
    UrlIP = "http://127.0.0.1:" + std::to_string(refused.port()) + "/ip.php";
    DetecterIP(rig.console);
    EXPECT_EQ(IPActu, "?");
    EXPECT_EQ(rig.console.FlagErreurHttp, 1);
    // One entry for one call: the failure is reported a single time.
    EXPECT_EQ(rig.afficheCount(), 1);
}

TEST_F(FetchTest, HttpsChecksTheCertificate) {
    TempDir keys;
    const std::string certificate = keys.file("cert.pem");
    const std::string key = keys.file("key.pem");
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" +
        key + "' -out '" + certificate + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    HttpTestServer tls(certificate, key);
    tls.setRootBody("1.2.3.4");

    // A certificate nobody vouches for: no request goes over that channel.
    EXPECT_FALSE(FetchCheckPage(tls.url("/"), ShortLimits()).ok);
    // The handshake comes before the request, so a certificate that is turned down leaves the log
    // empty.
    EXPECT_EQ(tls.requestLog(), "");

    // The same server with its certificate trusted answers: only trust was missing.
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    const std::string url = tls.url("/");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Makes the self-signed certificate its own authority for this one handle. Checking stays on,
    // as is libcurl's default, so success here comes from trust and not from a skipped check.
    curl_easy_setopt(h, CURLOPT_CAINFO, certificate.c_str());
    // The plus sign turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs. Returning the full size tells libcurl that all bytes were taken; a
    // smaller number would end the transfer with an error.
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
    curl_easy_cleanup(h);
    EXPECT_NE(tls.requestLog(), "");
}

TEST(AddressBody, OneAddressWithBlanksAroundIsAnAddress) {
    struct Row {
        std::string body;
        bool address;
    };
    // The blanks allowed around an address are space, tab, CR and LF; vertical tab and form feed
    // are not among them. Zero bytes are given with an explicit length, 8 for the address and one
    // zero byte, so that they really reach the check. Number parts above 255 or with a leading
    // zero are refused, and so are a zone name, brackets and a second double colon.
    const Row rows[] = {
        {"1.2.3.4", true},
        {"1.2.3.4\n", true},
        {"\r\n 1.2.3.4 \t\r\n", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"::1", true},
        {"2001:db8::1", true},
        {"::ffff:192.0.2.1", true},
        {"", false},
        {" \r\n\t", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"01.2.3.4", false},
        {"1.2.3.4 5.6.7.8", false},
        {"1.2.3.4\n5.6.7.8", false},
        {"ip: 1.2.3.4", false},
        {"<?php echo 1; ?>", false},
        {"1.2.3.4;", false},
        {"\v1.2.3.4", false},
        {"1.2.3.4\f", false},
        {std::string("1.2.3.4\0", 8), false},
        {std::string("1.2.3.4\0<?php", 13), false},
        {"fe80::1%eth0", false},
        {"[::1]", false},
        {"2001:db8::1::2", false},
        {"localhost", false},
    };
    for (const auto& row : rows) {
        // Shown in escaped form, so that rows which differ only in blanks or zero bytes can be
        // told apart in a failure message.
        SCOPED_TRACE(::testing::PrintToString(row.body));
        EXPECT_EQ(IsAddressBody(row.body), row.address);
    }
}

}  // namespace
