// SPDX-License-Identifier: GPL-3.0-or-later
// What the console adds around its own commands: the cause of each failure
// (for the address label's tooltip, standard error and the observers), Check
// now, and new settings taken at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "fixtures/FakePorts.h"

namespace {

// Runs the console against a scripted internet layer and compares what each outcome leaves in the
// observer's event list, the FailureCause control, the log and standard error. SetUp loads
// settings that check every two minutes and then attaches the observer, so events are recorded
// from the first Start on. The later tests call checkNow while checking is on, while it is stopped
// and while a check is still running, and end with new connection settings that the next fetch and
// upload must use.
class CausesAndCheckNowTest : public ConsoleFixture {
  protected:
    void SetUp() override {
        LoadCheckingEvery("2");
        console.setObserver(&observer);
    }
    void ticks(int n) { Ticks(console, n); }
    RecordingObserver observer;
};

TEST_F(CausesAndCheckNowTest, EachOutcomeIsToldWithItsCause) {
    console.CommandStart_Click();  // a change, published
    rig.internet.fetches = {FetchResult{false, {}, "Timed out: a:80 did not answer in time."}};
    console.checkNow();
    EXPECT_EQ(console.controls.LabelIpCaption, "Erreur HTTP");
    EXPECT_EQ(console.controls.FailureCause, "Timed out: a:80 did not answer in time.");
    rig.internet.answer("5.6.7.8");
    // The fetch works now and the upload fails, so the empty FailureCause below shows that an
    // upload's cause is not put there: it reaches the observer instead.
    rig.internet.uploadsSucceed(false);
    console.checkNow();
    EXPECT_EQ(console.controls.FailureCause, "");  // the fetch worked again
    rig.internet.uploadsSucceed(true);
    console.checkNow();  // the pending upload goes out
    console.checkNow();  // nothing new
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"published 1.2.3.4",
                                        "failed Timed out: a:80 did not answer in time.",
                                        "upload failed 5.6.7.8: the server refused the upload",
                                        "published 5.6.7.8", "confirmed 5.6.7.8"}));
}

TEST_F(CausesAndCheckNowTest, LogEntriesStayAsTheyWereWithACause) {
    rig.internet.fetches = {FetchResult{false, {}, "Name not found: \"x.test\"."}};
    console.CommandStart_Click();
    // The cause goes to the tooltip, standard error and notifications only.
    EXPECT_EQ(console.LogDirect.find("Name not found"), std::string::npos);
    EXPECT_NE(console.LogDirect.find("Erreur HTTP\r\n"), std::string::npos);
}

TEST_F(CausesAndCheckNowTest, EachDistinctCauseGoesOnceToStandardError) {
    const std::string causes[] = {
        "Connection refused by 127.0.0.1:9 (a).", "Connection refused by 127.0.0.1:9 (a).",
        "HTTP status 404 from the check page (a).", "Connection refused by 127.0.0.1:9 (a)."};
    ::testing::internal::CaptureStderr();
    console.CommandStart_Click();
    for (const auto& cause : causes) {
        rig.internet.fetches = {FetchResult{false, {}, cause}};
        console.checkNow();
    }
    // Four failures give two lines. The last cause repeats the first one with another in between,
    // so comparing a cause with the one just before it would print a third line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorvel: check failed: Connection refused by 127.0.0.1:9 (a).\n"
              "quorvel: check failed: HTTP status 404 from the check page (a).\n");
}

TEST_F(CausesAndCheckNowTest, CheckNowWhileCheckingRunsThePeriodicCheckAndRestartsTheCount) {
    console.CommandStart_Click();
    ticks(100);  // 100 of the 120 seconds
    const std::size_t before = fetches();
    console.checkNow();
    EXPECT_EQ(fetches(), before + 1);
    // Without this reset the count would stand at 100 and the next periodic check would come after
    // 20 more ticks, well inside the 119 below.
    EXPECT_EQ(console.Compteur, 0);
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
    // The interval counts from the check just made.
    ticks(119);
    EXPECT_EQ(fetches(), before + 1);
    ticks(1);
    EXPECT_EQ(fetches(), before + 2);
}

TEST_F(CausesAndCheckNowTest, CheckNowWhileStoppedActsAsStart) {
    console.checkNow();
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
    EXPECT_TRUE(console.controls.Timer1Enabled);
    EXPECT_EQ(fetches(), 1u);
    // The same entries as a Start click gives.
    TempDir other;
    // A second console in a directory of its own, started by a click, serves as the reference: the
    // whole log text and the whole list of window calls must be equal.
    ConsoleRig started(other.path());
    started.console.Load();
    started.internet.answer("1.2.3.4");
    started.console.CommandStart_Click();
    EXPECT_EQ(console.LogDirect, started.console.LogDirect);
    EXPECT_EQ(rig.windows.calls, started.windows.calls);
}

TEST_F(CausesAndCheckNowTest, CheckNowDuringACheckStartsNoSecond) {
    console.CommandStart_Click();
    // Held transfers stay open until completeAll, which lets the second checkNow arrive in the
    // middle of a check.
    rig.internet.hold = true;
    console.checkNow();
    ASSERT_TRUE(console.checkRunning());
    console.checkNow();
    EXPECT_EQ(rig.internet.heldCount(), 1u);
    rig.internet.completeAll();
    EXPECT_FALSE(console.checkRunning());
    // Zero held after completion also rules out a second check that was merely queued behind the
    // first.
    EXPECT_EQ(rig.internet.heldCount(), 0u);
}

TEST_F(CausesAndCheckNowTest, NewSettingsAreUsedByTheNextTransfers) {
    console.useConnectionSettings({.checkPageUrl = "http://127.0.0.1:8/new",
                                   .ftpHost = "ftp.example:2121",
                                   .login = "new user",
                                   .password = "new pw",
                                   .ftpDirectory = "/new",
                                   .intervalMinutes = 10});
    // The interval has to agree in the TTimer text, which carries a blank before the 10, and in
    // the timing marks, where the old one must go out.
    EXPECT_EQ(console.TTimer, " 10");
    EXPECT_TRUE(console.controls.Timing10Checked);
    EXPECT_FALSE(console.controls.Timing2Checked);
    console.CommandStart_Click();
    ASSERT_EQ(rig.internet.fetchedUrls.back(), "http://127.0.0.1:8/new");
    ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
    const UploadCall& upload = rig.internet.uploadCalls[0];
    EXPECT_EQ(FtpTarget(upload),
              (std::vector<std::string>{"ftp.example:2121", "new user", "new pw", "/new"}));
}

}  // namespace
