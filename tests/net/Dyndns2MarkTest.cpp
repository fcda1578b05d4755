// SPDX-License-Identifier: GPL-3.0-or-later
// The dyndns2 mark: when a target is asked again, on a table and against the
// loopback provider.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fixtures/Dyndns2Server.h"
#include "fixtures/TempDir.h"
#include "net/Dyndns2Mark.h"
#include "tests/net/NetTestSupport.h"

namespace {

using Step = Dyndns2Step;
using Verdict = Dyndns2Verdict;

// The tests pass the time in as an argument, in whole seconds, and state it as an offset from kT,
// the time that Mark() puts into its marks.
constexpr std::int64_t kT = 1'800'000'000;  // a moment in 2027
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 24 * 3600;

Dyndns2Mark Mark(Verdict verdict, int failures = 0) {
    return Dyndns2Mark{"key", "203.0.113.7", verdict,
                       kT,    failures,      verdict == Verdict::Done ? "" : "the cause"};
}

// The rows also fix which check wins. A different key sends whatever the verdict. Under the same
// key a Fatal mark blocks and a RetryLater mark waits even when the address has changed; a changed
// address sends at once only over a Done mark.
TEST(Dyndns2Mark, EachMarkSaysWhenTheTargetIsAskedAgain) {
    const struct {
        const char* name;
        // nullopt stands for a target that has no mark yet, which is sent without a wait.
        std::optional<Dyndns2Mark> mark;
        std::string key;
        std::string address;
        std::int64_t now;
        Step step;
        // An absolute time, not a delay. It is set for UpToDate (the refresh, kT + 28 days) and
        // for Wait (the end of the delay), and 0 for Send and Blocked, which have no time to wait
        // for.
        std::int64_t notBefore;
    } cases[] = {
        {"never brought up to date", std::nullopt, "key", "203.0.113.7", kT, Step::Send, 0},
        {"up to date", Mark(Verdict::Done), "key", "203.0.113.7", kT + 1, Step::UpToDate,
         kT + 28 * kDay},
        {"a change", Mark(Verdict::Done), "key", "203.0.113.8", kT + 1, Step::Send, 0},
        {"new settings", Mark(Verdict::Done), "other", "203.0.113.7", kT + 1, Step::Send, 0},
        {"27 days on", Mark(Verdict::Done), "key", "203.0.113.7", kT + 28 * kDay - 1,
         Step::UpToDate, kT + 28 * kDay},
        {"28 days on: the refresh", Mark(Verdict::Done), "key", "203.0.113.7", kT + 28 * kDay,
         Step::Send, 0},
        {"fatal", Mark(Verdict::Fatal), "key", "203.0.113.7", kT + 1, Step::Blocked, 0},
        {"fatal, a change", Mark(Verdict::Fatal), "key", "203.0.113.8", kT + 90 * kDay,
         Step::Blocked, 0},
        {"fatal, new settings", Mark(Verdict::Fatal), "other", "203.0.113.7", kT + 1, Step::Send,
         0},
        {"retry after 9 minutes", Mark(Verdict::RetryLater, 1), "key", "203.0.113.7",
         kT + 9 * kMinute, Step::Wait, kT + 10 * kMinute},
        {"retry, a change within 10 minutes", Mark(Verdict::RetryLater, 1), "key", "203.0.113.8",
         kT + kMinute, Step::Wait, kT + 10 * kMinute},
        {"retry after 10 minutes", Mark(Verdict::RetryLater, 1), "key", "203.0.113.7",
         kT + 10 * kMinute, Step::Send, 0},
        {"third retry after 30 minutes", Mark(Verdict::RetryLater, 3), "key", "203.0.113.7",
         kT + 30 * kMinute, Step::Wait, kT + 40 * kMinute},
        {"tenth retry after an hour", Mark(Verdict::RetryLater, 10), "key", "203.0.113.7",
         kT + 60 * kMinute, Step::Send, 0},
        {"retry, clock went back", Mark(Verdict::RetryLater, 1), "key", "203.0.113.7", kT - kDay,
         Step::Send, 0},
        {"up to date, clock went back", Mark(Verdict::Done), "key", "203.0.113.7", kT - kDay,
         Step::UpToDate, kT + 28 * kDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Limits belong to the later step: one second before 28 days is still UpToDate, 28 days
        // exactly is Send. The third failure waits 10, 20, then 40 minutes, so at 30 minutes it
        // waits until kT + 40 minutes; the tenth is held to 60 and goes out at exactly 60. A time
        // before the mark's own ends a retry's wait, while a Done mark stays up to date.
        const Dyndns2Next next = NextDyndns2Step(c.mark, c.key, c.address, c.now);
        EXPECT_EQ(next.step, c.step);
        EXPECT_EQ(next.notBefore, c.notBefore);
        // The cause is handed on just for the steps that hold a target back. A retry whose delay
        // is over carries "the cause" in its mark, yet its Send comes with an empty one.
        const bool says = c.step == Step::Blocked || c.step == Step::Wait;
        EXPECT_EQ(next.cause, says ? "the cause" : "");
    }
}

TEST(Dyndns2Mark, RetriesInARowCountUpAndAnythingElseResetsThem) {
    Dyndns2Outcome retry;
    retry.verdict = Verdict::RetryLater;
    retry.cause = "911";
    Dyndns2Outcome done;
    done.verdict = Verdict::Done;
    std::optional<Dyndns2Mark> mark;
    for (int i = 1; i <= 5; ++i) {
        // The new mark is built from the previous one, which is where the count comes from: five
        // retries under one key give 1 to 5.
        mark = Dyndns2MarkAfter(mark, retry, "key", "203.0.113.7", kT + i);
        EXPECT_EQ(mark->failuresInRow, i);
    }
    // The count belongs to the key. The mark holds five failures here, but a retry under other
    // settings starts again at 1, and so at the shortest delay.
    EXPECT_EQ(Dyndns2MarkAfter(mark, retry, "other", "203.0.113.7", kT).failuresInRow, 1);
    mark = Dyndns2MarkAfter(mark, done, "key", "203.0.113.7", kT);
    EXPECT_EQ(mark->failuresInRow, 0);
    EXPECT_EQ(mark->cause, "");
    // The Done mark in between broke the row, so this failure counts as the first and not as the
    // sixth.
    EXPECT_EQ(Dyndns2MarkAfter(mark, retry, "key", "203.0.113.7", kT).failuresInRow, 1);
}

TEST(Dyndns2Mark, TheTextReadsBackAndABrokenOneCountsAsNoMark) {
    Dyndns2Mark mark = Mark(Verdict::Fatal);
    // The text keeps one field to a line, so a line break inside the cause would end the field
    // early. It is written as a space, which is why the expected mark is changed to "two lines"
    // before the comparison.
    mark.cause = "two\nlines";
    const std::string text = Dyndns2MarkText(mark);
    const std::optional<Dyndns2Mark> back = ReadDyndns2Mark(text);
    ASSERT_TRUE(back);
    mark.cause = "two lines";
    EXPECT_EQ(*back, mark);
    // A field the reader does not know is skipped, so a text with additional fields still gives
    // the same mark.
    EXPECT_EQ(ReadDyndns2Mark(text + "later=1\n"), back);
    std::string crlf;
    // Line ends of CR LF must read the same, with no CR left at the end of a value.
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(ReadDyndns2Mark(crlf), back);
    // An empty text, one cut in half, one without fields and one with an unknown verdict word give
    // no mark at all, rather than one that is partly filled in.
    for (const std::string& broken :
         {std::string(), text.substr(0, text.size() / 2), std::string("garbage"),
          text.substr(0, text.find("verdict=")) + "verdict=maybe\n" +
              text.substr(text.find("at="))}) {
        EXPECT_FALSE(ReadDyndns2Mark(broken)) << broken;
    }
}

TEST(Dyndns2Mark, EverySettingChangesTheKeyAndThePasswordIsNotInIt) {
    Dyndns2Request r;
    r.server = "https://dyn.example";
    r.hostnames = "home.example.org";
    r.login = "me";
    r.password = "pw-of-mine";
    r.address = "203.0.113.7";
    const std::string key = Dyndns2SettingsKey(r);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find("pw-of-mine"), std::string::npos);
    Dyndns2Request other = r;
    other.address = "203.0.113.8";
    // The address stays out of the key because the mark compares it separately. If it were in the
    // key, a changed address would look like new settings and lift a Fatal block.
    EXPECT_EQ(Dyndns2SettingsKey(other), key);
    // The plus turns each lambda into a plain function pointer. Without it the lambdas would have
    // different types and the list could not be deduced.
    for (auto change :
         {+[](Dyndns2Request& x) { x.server += "/x"; },
          +[](Dyndns2Request& x) { x.hostnames += ",www.example.org"; },
          +[](Dyndns2Request& x) { x.login += "2"; }, +[](Dyndns2Request& x) { x.password += "2"; },
          +[](Dyndns2Request& x) { x.caFile = "/ca.pem"; },
          +[](Dyndns2Request& x) { x.passwordInKeyring = true; }}) {
        // Starting from a fresh copy means that a different key is due to this one change, not to
        // those before it.
        Dyndns2Request changed = r;
        change(changed);
        EXPECT_NE(Dyndns2SettingsKey(changed), key);
    }
}

// A target's publications as the console makes them: the mark decides, the
// update runs only on Send, and its outcome becomes the next mark.
class Dyndns2Publication : public ::testing::Test {
  protected:
    // Runs once for the suite. The directory comes first because the certificate is made in it,
    // and the server needs the certificate.
    static void SetUpTestSuite() {
        keys_ = std::make_unique<TempDir>();
        pki_ = std::make_unique<SignedCertificate>(MakeSignedCertificate(*keys_, "provider"));
        server_ = std::make_unique<Dyndns2TestServer>(pki_->server);
    }
    // Taken down in reverse order, so the server ends before the certificate and the directory it
    // was set up with.
    static void TearDownTestSuite() {
        server_.reset();
        pki_.reset();
        keys_.reset();
    }
    void SetUp() override {
        // With a proxy set in the environment, the requests to the loopback server could be sent
        // to the proxy instead.
        environment_.clearProxies();
        server_->answerNormally();
        request_.server = server_->url();
        request_.hostnames = "mark.example.org";
        request_.login = server_->login();
        request_.password = server_->password();
        request_.caFile = pki_->ca;
        request_.family = IpFamily::V4;
    }

    // Returns the step decided before the update ran. Send therefore says that a request was
    // tried, not that it succeeded; the result is in mark_.
    Step publish(const std::string& address, std::int64_t now) {
        request_.address = address;
        const std::string key = Dyndns2SettingsKey(request_);
        const Dyndns2Next next = NextDyndns2Step(mark_, key, address, now);
        if (next.step == Step::Send) {
            mark_ = Dyndns2MarkAfter(mark_, Dyndns2Update(request_), key, address, now);
            // As the file keeps it.
            mark_ = ReadDyndns2Mark(Dyndns2MarkText(*mark_));
        }
        return next.step;
    }
    // The server is shared by the suite and its count goes on from test to test, so tests compare
    // with a number taken beforehand.
    std::size_t updates() const { return server_->updates().size(); }

    static std::unique_ptr<TempDir> keys_;
    static std::unique_ptr<SignedCertificate> pki_;
    static std::unique_ptr<Dyndns2TestServer> server_;
    ScopedEnvironment environment_;
    Dyndns2Request request_;
    // Empty at the start of a test, as gtest makes a new fixture object for each. It would also be
    // empty after a Send whose text did not read back, hence the ASSERT_TRUE(mark_) before it is
    // used.
    std::optional<Dyndns2Mark> mark_;
};
std::unique_ptr<TempDir> Dyndns2Publication::keys_;
std::unique_ptr<SignedCertificate> Dyndns2Publication::pki_;
std::unique_ptr<Dyndns2TestServer> Dyndns2Publication::server_;

TEST_F(Dyndns2Publication, NoRequestFollowsNochg) {
    server_->reply("mark.example.org", "nochg 203.0.113.7");
    // Never brought up to date from here: asked once, though it holds it.
    const std::size_t before = updates();
    EXPECT_EQ(publish("203.0.113.7", kT), Step::Send);
    ASSERT_TRUE(mark_);
    EXPECT_EQ(mark_->verdict, Verdict::Done);
    // Checks at 10 to 50 minutes after the reply: a nochg counts as Done just as good does, so the
    // same address causes no further request.
    for (int check = 1; check <= 5; ++check) {
        EXPECT_EQ(publish("203.0.113.7", kT + check * 10 * kMinute), Step::UpToDate);
    }
    EXPECT_EQ(updates(), before + 1);
    // A change is asked; the refresh too.
    server_->answerNormally();
    EXPECT_EQ(publish("203.0.113.9", kT + kDay), Step::Send);
    EXPECT_EQ(publish("203.0.113.9", kT + kDay + 1), Step::UpToDate);
    // The change at one day made a new mark, and the 28 days run from there: 1 + 28 = 29 days
    // after kT is the first moment of the refresh.
    EXPECT_EQ(publish("203.0.113.9", kT + 29 * kDay), Step::Send);
    EXPECT_EQ(updates(), before + 3);
}

TEST_F(Dyndns2Publication, NoRequestFollowsAFatalReplyUntilTheSettingsChange) {
    for (const char* fatal :
         {"badauth", "!donator", "notfqdn", "nohost", "numhost", "badagent", "abuse"}) {
        SCOPED_TRACE(fatal);
        // Each code begins without a mark and with the single name, so that its first publish is a
        // Send.
        mark_.reset();
        request_.hostnames = "mark.example.org";
        server_->answerNormally();
        server_->reply("mark.example.org", fatal);
        const std::size_t before = updates();
        EXPECT_EQ(publish("203.0.113.7", kT), Step::Send);
        ASSERT_TRUE(mark_);
        EXPECT_EQ(mark_->verdict, Verdict::Fatal);
        // Neither time, a change nor the refresh's age asks it again.
        EXPECT_EQ(publish("203.0.113.7", kT + kDay), Step::Blocked);
        EXPECT_EQ(publish("203.0.113.8", kT + 2 * kDay), Step::Blocked);
        EXPECT_EQ(publish("203.0.113.8", kT + 60 * kDay), Step::Blocked);
        EXPECT_EQ(updates(), before + 1);
        // New settings are asked at once.
        server_->answerNormally();
        // Another list of names gives another key, so the Fatal mark no longer applies. The time
        // and address are those of the blocked check just before, which leaves the settings as the
        // one difference.
        request_.hostnames = "mark.example.org,www.example.org";
        EXPECT_EQ(publish("203.0.113.8", kT + 60 * kDay), Step::Send);
        EXPECT_EQ(mark_->verdict, Verdict::Done) << mark_->cause;
        EXPECT_EQ(updates(), before + 2);
    }
}

// The delays run from the latest failure. The one at 0 waits until 10 minutes, the second at 10
// waits 20 more until 30, and the third at 30 waits 40 more until 70, where the normal answer ends
// the row. The checks at 2 and 25 minutes fall inside a delay and send nothing.
TEST_F(Dyndns2Publication, ARetryLaterReplyWaitsTenMinutesThenBacksOff) {
    server_->reply("mark.example.org", "911");
    const std::size_t before = updates();
    EXPECT_EQ(publish("203.0.113.7", kT), Step::Send);
    EXPECT_EQ(publish("203.0.113.7", kT + 2 * kMinute), Step::Wait);
    EXPECT_EQ(publish("203.0.113.7", kT + 10 * kMinute), Step::Send);
    EXPECT_EQ(publish("203.0.113.7", kT + 25 * kMinute), Step::Wait);
    EXPECT_EQ(publish("203.0.113.7", kT + 30 * kMinute), Step::Send);
    EXPECT_EQ(mark_->failuresInRow, 3);
    EXPECT_EQ(updates(), before + 3);
    server_->answerNormally();
    EXPECT_EQ(publish("203.0.113.7", kT + 70 * kMinute), Step::Send);
    EXPECT_EQ(mark_->verdict, Verdict::Done);
}

}  // namespace
