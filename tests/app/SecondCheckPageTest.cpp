// SPDX-License-Identifier: GPL-3.0-or-later
// The second check page: a change that the check page finds is written and
// uploaded only when the second page answers the same address; anything else
// is an HTTP error whose cause names both pages and both answers. A check
// without a change never asks it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/ServiceModes.h"
#include "fixtures/FakePorts.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Keys for the fake internet's answers, and also the text that the failure causes must quote. They
// differ in the port alone, so a cause that mixed up the two pages would not match.
const std::string kCheckPage = "http://127.0.0.1:8080/ip";
const std::string kSecondPage = "http://127.0.0.1:8081/ip";
// The address published last, in the address file at start-up.
const std::string kKnown = "203.0.113.7";

// A fetch that worked, with its failure text left empty. Rows for a page that is down build the
// result themselves, with false and the reason.
FetchResult Answer(const std::string& body) {
    return FetchResult{true, body, {}};
}

// TTimer=2 sets the two minutes between checks, and tickToCheck counts 120 seconds on that; change
// one and the other must follow.
std::string SecondPageSettings(const std::string& checkPage, const std::string& secondPage) {
    return SettingsText{.checkPage = checkPage,
                        .settings = "TTimer=2\r\n",
                        .http = "Second check page=" + secondPage + "\r\n"}
        .text();
}

// A console on fakes whose check page and second page answer as the test
// says, loaded with kKnown shown and started without a change.
struct SecondPageRig {
    // The order matters: the rig is built on the directory's path, and console refers into the
    // rig. A copy of this struct would keep its reference to the first one's console.
    TempDir dir;
    ConsoleRig rig{dir.path()};
    FormConsole& console = rig.console;

    // The address file and the settings must be in place before Load reads them. Both pages answer
    // the known address, so the check that Start makes finds no change: it leaves one fetch of the
    // check page, none of the second page and no upload, which the tests count from.
    SecondPageRig() {
        WriteFileBytes(dir.file("IP_Actu.php"), kKnown + "\r\n");
        rig.writeSettings(SecondPageSettings(kCheckPage, kSecondPage));
        rig.internet.pages = {{kCheckPage, {Answer(kKnown)}}, {kSecondPage, {Answer(kKnown)}}};
        console.Load();
        console.CommandStart_Click();
    }
    // Replaces the answers of both pages from the next fetch on. A single entry serves any number
    // of fetches, as the test with three checks in a row relies on.
    void answers(FetchResult checkPage, FetchResult secondPage) {
        rig.internet.pages = {{kCheckPage, {std::move(checkPage)}},
                              {kSecondPage, {std::move(secondPage)}}};
    }
    // Counts from the construction of the rig, so the check page's figure includes the fetch made
    // by Start.
    std::size_t asked(const std::string& url) const {
        const auto& urls = rig.internet.fetchedUrls;
        return static_cast<std::size_t>(std::count(urls.begin(), urls.end(), url));
    }
    std::string addressFile() const { return ReadFileOrEmpty(dir.file("IP_Actu.php")); }
    // Ticks until the next periodic check (every two minutes) has run.
    void tickToCheck() { Ticks(console, 120); }
};

TEST(SecondCheckPage, AChangeIsPublishedOnlyWhenTheSecondPageAnswersTheSameAddress) {
    struct Row {
        const char* name;
        const char* found;  // the check page's answer
        FetchResult second;
        const char* published;           // nullptr: nothing published
        std::vector<std::string> cause;  // the texts the cause holds
    };
    // Addresses are compared, not their spelling: white space around the answer, an IPv4-mapped
    // form, or capitals and written-out zeros in IPv6 still agree. What gets published is the
    // check page's address. A second page that answers the other family contradicts the first,
    // even though both addresses may belong to the same machine.
    const Row rows[] = {
        {"the same address", "198.51.100.20", Answer(" 198.51.100.20\r\n"), "198.51.100.20", {}},
        {"the same address, IPv4-mapped",
         "198.51.100.20",
         Answer("::ffff:198.51.100.20"),
         "198.51.100.20",
         {}},
        {"the same IPv6 address spelt otherwise",
         "2001:db8::7",
         Answer("2001:DB8:0:0::7\n"),
         "2001:db8::7",
         {}},
        {"another address",
         "198.51.100.20",
         Answer("198.51.100.99"),
         nullptr,
         {"The check page \"" + kCheckPage +
          "\" answered 198.51.100.20 but the second check page \"" + kSecondPage +
          "\" answered 198.51.100.99; nothing is published until both answer the same address."}},
        {"the other family's address",
         "198.51.100.20",
         Answer("2001:db8::7"),
         nullptr,
         {"answered 198.51.100.20", "answered 2001:db8::7"}},
        {"down",
         "198.51.100.20",
         FetchResult{false, {}, "Connection refused by 127.0.0.1:8081."},
         nullptr,
         {"The second check page \"" + kSecondPage +
              "\" could not confirm the address 198.51.100.20",
          "Connection refused by 127.0.0.1:8081."}},
        {"a private address",
         "198.51.100.20",
         Answer("192.168.1.9\n"),
         nullptr,
         {kSecondPage, "could not confirm the address 198.51.100.20",
          "private address 192.168.1.9"}},
        {"not an address",
         "198.51.100.20",
         Answer("<html>maintenance</html>"),
         nullptr,
         {kSecondPage, "could not confirm"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SecondPageRig page;
        // Taken after Start, so that what this one check adds to the log can be compared exactly.
        const std::string log = page.console.LogDirect;
        page.answers(Answer(row.found), row.second);
        page.tickToCheck();
        // Holds for the rows that fail too: a second page that is down or disagrees is not asked
        // again within the same check.
        EXPECT_EQ(page.asked(kSecondPage), 1u);
        if (row.published != nullptr) {
            EXPECT_EQ(page.console.controls.LabelIpCaption, row.published);
            EXPECT_EQ(page.addressFile(), std::string(row.published) + "\r\n");
            ASSERT_EQ(page.rig.internet.uploadCalls.size(), 1u);
            EXPECT_EQ(page.rig.internet.uploadCalls[0].fileBytes,
                      std::string(row.published) + "\r\n");
            EXPECT_EQ(page.console.LogDirect, log + LogEntry("Transfert OK", row.published));
            // A confirmed change raises the alarm flag; a refused one, further down, must leave it
            // at 0 and the window silent.
            EXPECT_EQ(page.console.FlagAlarme, 1);
            EXPECT_EQ(page.console.controls.FailureCause, "");
            continue;
        }
        // The HTTP error of a failed fetch, and nothing written or uploaded.
        EXPECT_TRUE(page.rig.internet.uploadCalls.empty());
        // The file still holds the known address. Had the unconfirmed one been stored, a later
        // check or a restart would take it for published.
        EXPECT_EQ(page.addressFile(), kKnown + "\r\n");
        // A pending mark would make the next start upload an address that was never confirmed.
        EXPECT_FALSE(FileExists(page.console.location().pendingPath()));
        EXPECT_EQ(page.console.FlagErreurHttp, 1);
        EXPECT_EQ(page.console.controls.LabelIpCaption, "Erreur HTTP");
        // The address shared by the whole program goes to a question mark, and the log entry below
        // carries that same mark.
        EXPECT_EQ(IPActu, "?");
        EXPECT_EQ(page.console.LogDirect, log + LogEntry("Erreur HTTP", "?"));
        EXPECT_EQ(page.console.FlagAlarme, 0);
        EXPECT_EQ(page.rig.window.beeps, 0);
        // Looks at the latest state of the tray icon, and only at how its tip begins, since more
        // text may follow.
        EXPECT_EQ(page.rig.tray.calls.back().tip.rfind("Quorvel - ON\r\nCheck failed", 0), 0u)
            << page.rig.tray.calls.back().tip;
        for (const std::string& part : row.cause) {
            EXPECT_NE(page.console.controls.FailureCause.find(part), std::string::npos)
                << page.console.controls.FailureCause << "\nlacks: " << part;
        }
    }
}

TEST(SecondCheckPage, ACheckWithoutAChangeAsksOnlyTheCheckPage) {
    SecondPageRig page;  // Start found the known address
    for (int check = 0; check < 3; ++check) {
        page.tickToCheck();
    }
    // One fetch by Start and one for each of the three periodic checks.
    EXPECT_EQ(page.asked(kCheckPage), 4u);
    EXPECT_EQ(page.asked(kSecondPage), 0u);
    EXPECT_TRUE(page.rig.internet.uploadCalls.empty());
    EXPECT_EQ(page.console.controls.LabelIpCaption, kKnown);
}

TEST(SecondCheckPage, NothingIsWrittenOrUploadedBeforeTheSecondPageAnswers) {
    SecondPageRig page;
    // Set after the rig has been built, because Start in its constructor needs its answer at once.
    page.rig.internet.hold = true;  // answers come later, as on the worker threads
    page.answers(Answer("198.51.100.20"), Answer("198.51.100.20"));
    page.tickToCheck();
    ASSERT_TRUE(page.rig.internet.completeNext());  // the check page
    // One transfer is waiting, and as no upload has been called it must be the fetch of the second
    // page.
    EXPECT_EQ(page.rig.internet.heldCount(), 1u) << "the second page is asked";
    EXPECT_EQ(page.addressFile(), kKnown + "\r\n");
    EXPECT_TRUE(page.rig.internet.uploadCalls.empty());
    EXPECT_EQ(page.rig.window.beeps, 0);
    // Between the two answers the check still counts as running and the pointer stays an
    // hourglass; the two fetches are one check to the user.
    EXPECT_TRUE(page.console.checkRunning());
    EXPECT_EQ(page.rig.window.pointers.back(), MousePointer::Hourglass);

    ASSERT_TRUE(page.rig.internet.completeNext());  // the second page agrees
    // The address file is written as soon as the pages agree, while the upload is still held back.
    // An upload is counted when it is called, not when it ends.
    EXPECT_EQ(page.addressFile(), "198.51.100.20\r\n");
    EXPECT_EQ(page.rig.internet.uploadCalls.size(), 1u);
    // Lets the upload finish; the check is over only after that.
    page.rig.internet.completeAll();
    EXPECT_FALSE(page.console.checkRunning());
    EXPECT_EQ(page.console.controls.LabelIpCaption, "198.51.100.20");
}

TEST(SecondCheckPage, TheRetryAsksBothPagesAgainAndPublishesOnceTheyAgree) {
    SecondPageRig page;
    page.answers(Answer("198.51.100.20"), Answer("198.51.100.99"));
    page.tickToCheck();
    ASSERT_EQ(page.console.FlagErreurHttp, 1);
    // A check that went well would be followed by the next after 120 seconds, as TTimer says. A
    // contradiction counts as a failed check and brings it forward to 60.
    EXPECT_EQ(page.console.nextCheckAfterSeconds(), 60) << "a failed check is retried soon";

    page.answers(Answer("198.51.100.20"), Answer("198.51.100.20"));
    Ticks(page.console, 60);
    // The check page was asked by Start, by the contradicted check and by the retry. The second
    // page was asked by the last two, so its earlier answer is not reused.
    EXPECT_EQ(page.asked(kCheckPage), 3u);
    EXPECT_EQ(page.asked(kSecondPage), 2u);
    EXPECT_EQ(page.console.FlagErreurHttp, 0);
    EXPECT_EQ(page.console.controls.LabelIpCaption, "198.51.100.20");
    EXPECT_EQ(page.rig.internet.uploadCalls.size(), 1u);
}

TEST(SecondCheckPage, AContradictedAddressIsNotKnownAfterwards) {
    SecondPageRig page;
    // The second page still answers the old address, as it might when the check page alone is
    // wrong.
    page.answers(Answer("198.51.100.20"), Answer(kKnown));
    page.tickToCheck();
    ASSERT_EQ(page.console.controls.LabelIpCaption, "Erreur HTTP");

    // The check page answers the address known before: no change, so the
    // second page is not asked and nothing is published.
    page.answers(Answer(kKnown), Answer(kKnown));
    // The 60 seconds after which a failed check is retried, not the two minutes of a normal one.
    Ticks(page.console, 60);
    EXPECT_EQ(page.console.controls.LabelIpCaption, kKnown);
    // The one request is that of the contradicted check. If that check had replaced the last known
    // address, by the refused one or by the question mark, the known address would now look like a
    // change, be confirmed and be uploaded again.
    EXPECT_EQ(page.asked(kSecondPage), 1u);
    EXPECT_TRUE(page.rig.internet.uploadCalls.empty());
    EXPECT_EQ(page.addressFile(), kKnown + "\r\n");
}

TEST(SecondCheckPage, OnceExitsOneWhenThePagesDoNotAgree) {
    // A page that disagrees and a page that fails end with the same exit status, so a caller of
    // --once cannot tell them apart by it.
    const struct {
        const char* name;
        FetchResult second;
        int status;
    } rows[] = {
        {"they agree", Answer("198.51.100.20"), kOncePublishedOrUnchanged},
        {"they disagree", Answer("198.51.100.99"), kOnceCheckPageFailed},
        {"the second page fails", FetchResult{false, {}, "HTTP status 503"}, kOnceCheckPageFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir program;
        // No address file is written here, so the first answer counts as a change and the second
        // page is asked.
        WriteFileBytes(program.file("quorvel.cfg"), SecondPageSettings(kCheckPage, kSecondPage));
        ConsoleRig rig(program.path());
        // With the answers held back, the status arrives during completeAll, after RunOnce has
        // returned.
        rig.internet.hold = true;
        rig.internet.pages = {{kCheckPage, {Answer("198.51.100.20")}}, {kSecondPage, {row.second}}};
        // Empty until the callback is called; if it never is, the comparison below fails, whatever
        // status the row expects.
        std::optional<int> status;
        RunOnce(rig.console, [&](int s) { status = s; });
        rig.internet.completeAll();
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(rig.internet.uploadCalls.size(),
                  row.status == kOncePublishedOrUnchanged ? 1u : 0u);
    }
}

// A port on loopback that refuses every connection: bound, never listening.
class RefusingPort {
  public:
    // Binding to port 0 lets the system pick a free port, and getsockname reads back which one.
    // Keeping the socket open holds the port, so no other program can start listening there while
    // the test runs. If a step fails, the port stays 0.
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The descriptor has one owner; a copy would close it a second time.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    // In host byte order, ready to be put in a URL; 0 means that the set-up failed, which the test
    // must rule out before using it.
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// The real transfers: the second page is fetched under the check page's rules
// and bounds, so one that hangs ends the check within them.
TEST(SecondCheckPage, OnLoopbackEachAnswerOfTheSecondPageIsJudged) {
    ScopedEnvironment environment;
    // curl takes proxies from the environment, and a proxy could answer in place of the loopback
    // servers.
    environment.clearProxies();
    HttpTestServer server;
    FtpTestServer ftp;
    server.setRootBody("198.51.100.20\n");
    // Lives as long as the rows do; once it is gone, another program could take the port and
    // accept the connection.
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    // The error page carries the very address that would confirm the change, so that row shows
    // that the HTTP status counts and not just the body.
    const struct {
        const char* name;
        std::string secondPage;
        bool published;
        const char* cause;  // part of the cause when not published
    } rows[] = {
        {"agrees", server.url("/body?status=200&text=" + UrlEncode("198.51.100.20\r\n")), true, ""},
        {"disagrees", server.url("/body?status=200&text=198.51.100.99"), false,
         "the second check page"},
        {"down", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/ip", false,
         "could not confirm the address 198.51.100.20"},
        {"hangs", server.url("/hang"), false, "could not confirm the address 198.51.100.20"},
        {"answers a private address", server.url("/body?status=200&text=10.1.2.3"), false,
         "private address 10.1.2.3"},
        {"answers an error page", server.url("/body?status=503&text=198.51.100.20"), false,
         "HTTP status 503"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove((ftp.home() + "/IP_Actu.php").c_str());  // the row before may have uploaded
        TempDir dir;
        // Declared before the rig, which is given its address, so that it is destroyed after the
        // rig.
        BoundedCurlInternet curl(ShortLimits());
        ConsoleRig rig(dir.path(), "quorvel", RigPorts{.internet = &curl});
        // Makes the check page's answer a change; with the same address in the file the second
        // page would never be asked.
        WriteFileBytes(dir.file("IP_Actu.php"), kKnown + "\r\n");
        rig.writeSettings(SettingsText{.checkPage = server.url("/"),
                                       .host = ftp.host(),
                                       .login = ftp.user(),
                                       .password = ftp.password(),
                                       .http = "Second check page=" + row.secondPage + "\r\n"}
                              .text());
        rig.console.Load();
        // The results are read right after the click, so with these transfers the whole check, the
        // upload included, has to be over when it returns.
        const auto took = Elapsed([&] { rig.console.CommandStart_Click(); });
        // The two pages are fetched one after the other, hence room for twice the bound. It is the
        // row that hangs which puts this to the test.
        EXPECT_LT(took, kShortBound * 2);
        const std::string uploaded = ReadFileOrEmpty(ftp.home() + "/IP_Actu.php");
        if (row.published) {
            EXPECT_EQ(rig.console.controls.LabelIpCaption, "198.51.100.20");
            EXPECT_NE(uploaded.rfind("198.51.100.20", 0), std::string::npos) << uploaded;
            continue;
        }
        EXPECT_EQ(rig.console.controls.LabelIpCaption, "Erreur HTTP");
        // The server's copy was removed when the row began, so an empty result means that this row
        // uploaded nothing.
        EXPECT_EQ(uploaded, "");
        EXPECT_EQ(ReadFileOrEmpty(dir.file("IP_Actu.php")), kKnown + "\r\n");
        EXPECT_NE(rig.console.controls.FailureCause.find(row.cause), std::string::npos)
            << rig.console.controls.FailureCause;
    }
}

// The real program: --once exits 1 and stores nothing when the pages
// disagree, and --check gives the second page a line of its own.
TEST(SecondCheckPage, TheProgramsOnceAndCheckJudgeTheSecondPage) {
    HttpTestServer server;
    server.setRootBody("198.51.100.20\n");
    // The same status is expected of --check and of --once, so the two must judge the pages alike.
    const struct {
        const char* name;
        std::string secondPage;
        int status;
        std::string line;  // the second page's line of --check
    } rows[] = {
        {"they agree", server.url("/body?status=200&text=198.51.100.20"), 0,
         "second check page: ok - " + server.url("/body?status=200&text=198.51.100.20") +
             " answered 198.51.100.20, as the check page did"},
        {"they disagree", server.url("/body?status=200&text=198.51.100.99"), 1,
         "second check page: FAILED - The check page \"" + server.url("/") +
             "\" answered 198.51.100.20 but the second check page \"" +
             server.url("/body?status=200&text=198.51.100.99") + "\" answered 198.51.100.99"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new server and a new program directory for each row: an upload or address file left by
        // the agreeing row would spoil the one that follows.
        FtpTestServer ftp;
        ProgramProcess program;
        WriteFileBytes(program.file("quorvel.cfg"),
                       SettingsText{.checkPage = server.url("/"),
                                    .host = ftp.host(),
                                    .login = ftp.user(),
                                    .password = ftp.password(),
                                    .http = "Second check page=" + row.secondPage + "\r\n"}
                           .text());
        EXPECT_EQ(program.run({"--check"}, std::chrono::seconds(20)), row.status);
        const std::string out = program.standardOutput();
        // The check page's own line is ok in both rows; a disagreement is charged to the second
        // page's line. The line break in front ties the match to the start of a line, as the words
        // "check page: ok" also end the other label.
        EXPECT_NE(out.find("\ncheck page: ok"), std::string::npos) << out;
        EXPECT_NE(out.find("\n" + row.line), std::string::npos) << out;

        EXPECT_EQ(program.run({"--once"}, std::chrono::seconds(20)), row.status)
            << program.standardError();
        const std::string uploaded = ReadFileOrEmpty(ftp.home() + "/IP_Actu.php");
        // One comparison for both rows: a file on the server when the status is 0, none when it is
        // not.
        EXPECT_EQ(uploaded.empty(), row.status != 0) << uploaded;
        if (row.status != 0) {
            // --once has no line per page as --check does, so the contradicting answer must be
            // found on standard error.
            EXPECT_NE(program.standardError().find("answered 198.51.100.99"), std::string::npos)
                << program.standardError();
        }
    }
}

}  // namespace
