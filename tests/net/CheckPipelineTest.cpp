// The check pipeline on a fake internet port: what each step reports, in its
// order, and what the run finds, whether the port answers at once or later.
#include <gtest/gtest.h>
#include <linux/if_addr.h>

#include <arpa/inet.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/FakePorts.h"
#include "net/AddressRules.h"
#include "net/CheckPipeline.h"
#include "net/FtpFileTarget.h"

namespace {

const char* kCheckPage = "http://192.0.2.1/ip.php";
const char* kSecondPage = "http://198.51.100.1/ip.php";
const char* kV6 = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";
const char* kV6Temporary = "2001:db8:1:0:1a74:5e2f:9c01:ab42";

FetchResult Answer(const std::string& body) {
    return FetchResult{true, body + "\n", {}};
}
FetchResult Refused() {
    return FetchResult{false, {}, "the connection to the page was refused"};
}

KernelAddress Own(const char* text, std::uint32_t flags) {
    KernelAddress address;
    address.family = AF_INET6;
    address.interfaceIndex = 2;
    address.prefixLength = 64;
    address.flags = flags;
    address.preferredSeconds = 3600;
    inet_pton(AF_INET6, text, address.bytes.data());
    return address;
}

const char* StepName(CheckStep step) {
    switch (step) {
        case CheckStep::CheckPage:
            return "check page";
        case CheckStep::SecondPage:
            return "second page";
        case CheckStep::Login:
            return "login";
    }
    return "";
}

// One run, its steps written down as "started check page", "check page: ok
// 203.0.113.7", "second page: FAILED <cause>", and its outcome.
struct Recorded {
    std::vector<std::string> steps;
    std::optional<CheckOutcome> outcome;
    int judged = 0;  // answers judged
};

CheckReporter Recording(Recorded& into) {
    CheckReporter reporter;
    reporter.started = [&into](CheckStep step) {
        into.steps.push_back(std::string("started ") + StepName(step));
    };
    reporter.ended = [&into](CheckStep step, const StepVerdict& verdict) {
        into.steps.push_back(
            std::string(StepName(step)) + (verdict.ok ? ": ok " : ": FAILED ") +
            (verdict.ok && step != CheckStep::Login ? verdict.address : verdict.cause));
    };
    return reporter;
}

void RunRecorded(FakeInternet& internet, CheckPlan plan, Recorded& into) {
    plan.judge = [&into](FetchResult fetched, bool allowPrivate) {
        ++into.judged;
        return JudgedAnswer(std::move(fetched), allowPrivate);
    };
    RunCheckPipeline(internet, std::move(plan), Recording(into),
                     [&into](const CheckOutcome& outcome) { into.outcome = outcome; });
}

TEST(CheckPipeline, EachStepReportsItsVerdictAndEachAnswerIsJudgedOnce) {
    const struct {
        const char* name;
        FetchResult page;
        std::optional<FetchResult> second;  // none: no second page set
        IpFamily family;
        bool allowPrivate;
        std::vector<KernelAddress> own;  // empty: not asked
        std::vector<std::string> steps;  // each a prefix of what was reported
        bool confirmed;
    } rows[] = {
        {"the fetch fails",
         Refused(),
         std::nullopt,
         IpFamily::Any,
         false,
         {},
         {"started check page", "check page: FAILED the connection to the page was refused"},
         false},
        {"a private answer",
         Answer("192.168.1.5"),
         std::nullopt,
         IpFamily::Any,
         false,
         {},
         {"started check page",
          "check page: FAILED the check page answered a private address "
          "192.168.1.5"},
         false},
        {"a private answer accepted",
         Answer("192.168.1.5"),
         std::nullopt,
         IpFamily::Any,
         true,
         {},
         {"started check page", "check page: ok 192.168.1.5"},
         true},
        {"the second page agrees",
         Answer("203.0.113.7"),
         Answer(" 203.0.113.7\r\n"),
         IpFamily::Any,
         false,
         {},
         {"started check page", "check page: ok 203.0.113.7", "started second page",
          "second page: ok 203.0.113.7"},
         true},
        {"the second page disagrees",
         Answer("203.0.113.7"),
         Answer("203.0.113.8"),
         IpFamily::Any,
         false,
         {},
         {"started check page", "check page: ok 203.0.113.7", "started second page",
          std::string("second page: FAILED The check page \"") + kCheckPage +
              "\" answered 203.0.113.7 but the second check page \"" + kSecondPage +
              "\" answered 203.0.113.8"},
         false},
        {"the second page fails",
         Answer("203.0.113.7"),
         Refused(),
         IpFamily::Any,
         false,
         {},
         {"started check page", "check page: ok 203.0.113.7", "started second page",
          std::string("second page: FAILED The second check page \"") + kSecondPage +
              "\" could not confirm the address 203.0.113.7 (the connection to the page was "
              "refused)"},
         false},
        {"a failed check page leaves the second to be judged alone",
         Refused(),
         Answer("203.0.113.8"),
         IpFamily::Any,
         false,
         {},
         {"started check page", "check page: FAILED", "started second page",
          "second page: ok 203.0.113.8"},
         false},
        {"an IPv4-mapped answer over IPv4",
         Answer("::ffff:203.0.113.7"),
         std::nullopt,
         IpFamily::V4,
         false,
         {},
         {"started check page", "check page: ok 203.0.113.7"},
         true},
        {"an answer of the other family",
         Answer(kV6),
         std::nullopt,
         IpFamily::V4,
         false,
         {},
         {"started check page",
          std::string("check page: FAILED over IPv4: the check page answered ") + kV6 +
              ", an address of the other family"},
         false},
        {"a failure names its family",
         Refused(),
         std::nullopt,
         IpFamily::V6,
         false,
         {},
         {"started check page", "check page: FAILED over IPv6: the connection"},
         false},
        {"a temporary address becomes the stable one, on both pages",
         Answer(kV6Temporary),
         Answer(kV6Temporary),
         IpFamily::V6,
         false,
         {Own(kV6, IFA_F_MANAGETEMPADDR), Own(kV6Temporary, IFA_F_TEMPORARY)},
         {"started check page", std::string("check page: ok ") + kV6, "started second page",
          std::string("second page: ok ") + kV6},
         true},
    };
    for (const bool held : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (held ? ", answered later" : ", answered at once"));
            FakeInternet internet;
            internet.hold = held;
            internet.pages[kCheckPage] = {row.page};
            CheckPlan plan;
            plan.checkPageUrl = kCheckPage;
            if (row.second) {
                internet.pages[kSecondPage] = {*row.second};
                plan.secondPageUrl = kSecondPage;
            }
            plan.family = row.family;
            plan.allowPrivate = row.allowPrivate;
            plan.temporaryAllowed = false;
            if (!row.own.empty()) {
                const std::vector<KernelAddress> own = row.own;
                plan.own = [own](std::string*) { return std::optional(own); };
            }
            Recorded recorded;
            RunRecorded(internet, std::move(plan), recorded);
            internet.completeAll();
            ASSERT_TRUE(recorded.outcome.has_value());
            ASSERT_EQ(recorded.steps.size(), row.steps.size());
            for (std::size_t i = 0; i < row.steps.size(); ++i) {
                EXPECT_EQ(recorded.steps[i].rfind(row.steps[i], 0), 0u) << recorded.steps[i];
            }
            EXPECT_EQ(recorded.outcome->confirmed(), row.confirmed);
            // Each page is fetched once and its answer judged once, however
            // many steps read it.
            EXPECT_EQ(internet.fetchedUrls.size(), row.second ? 2u : 1u);
            EXPECT_EQ(static_cast<std::size_t>(recorded.judged), internet.fetchedUrls.size());
            for (IpFamily family : internet.fetchedFamilies) {
                EXPECT_EQ(family, row.family);
            }
        }
    }
}

// The console confirms only a change, and may bring an answer already in
// hand; Test and --check end with the log-in.
TEST(CheckPipeline, TheCallerChoosesWhatIsConfirmedWhereTheRunBeginsAndTheLogIn) {
    {
        SCOPED_TRACE("no confirmation wanted");
        FakeInternet internet;
        internet.pages[kCheckPage] = {Answer("203.0.113.7")};
        CheckPlan plan;
        plan.checkPageUrl = kCheckPage;
        plan.secondPageUrl = kSecondPage;
        plan.confirmWanted = [](const StepVerdict& page) { return page.address != "203.0.113.7"; };
        Recorded recorded;
        RunRecorded(internet, std::move(plan), recorded);
        EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kCheckPage});
        ASSERT_TRUE(recorded.outcome.has_value());
        EXPECT_FALSE(recorded.outcome->second.has_value());
        EXPECT_TRUE(recorded.outcome->confirmed());
    }
    {
        SCOPED_TRACE("an address in hand, then the log-in");
        FakeInternet internet;
        internet.pages[kSecondPage] = {Answer("203.0.113.7")};
        internet.loginChecks = {UploadResult{false, "530 Login incorrect."}};
        CheckPlan plan;
        plan.checkPageUrl = kCheckPage;
        plan.secondPageUrl = kSecondPage;
        StepVerdict given;
        given.ok = true;
        given.address = "203.0.113.7";
        plan.pageGiven = given;
        plan.login = std::make_shared<FtpFileTarget>(
            UploadRequest{"ftp.example", "user", "pw", "/", {}, {}}, internet);
        Recorded recorded;
        RunRecorded(internet, std::move(plan), recorded);
        EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kSecondPage});
        EXPECT_EQ(recorded.steps, (std::vector<std::string>{
                                      "started second page", "second page: ok 203.0.113.7",
                                      "started login", "login: FAILED 530 Login incorrect."}));
        ASSERT_EQ(internet.loginCheckCalls.size(), 1u);
        EXPECT_EQ(internet.loginCheckCalls[0].host, "ftp.example");
        ASSERT_TRUE(recorded.outcome.has_value());
        EXPECT_TRUE(recorded.outcome->confirmed());
        ASSERT_TRUE(recorded.outcome->login.has_value());
        EXPECT_FALSE(recorded.outcome->login->ok);
    }
}

// One who asked and is gone (a closed window, a new round) hears nothing
// more, and the run starts no further transfer.
TEST(CheckPipeline, ARunNoLongerWantedEndsWhereItStands) {
    FakeInternet internet;
    internet.hold = true;
    internet.pages[kCheckPage] = {Answer("203.0.113.7")};
    CheckPlan plan;
    plan.checkPageUrl = kCheckPage;
    plan.secondPageUrl = kSecondPage;
    plan.login = std::make_shared<FtpFileTarget>(
        UploadRequest{"ftp.example", "user", "pw", "/", {}, {}}, internet);
    Recorded recorded;
    bool wanted = true;
    CheckReporter reporter = Recording(recorded);
    reporter.wanted = [&wanted] { return wanted; };
    RunCheckPipeline(internet, std::move(plan), std::move(reporter),
                     [&recorded](const CheckOutcome& outcome) { recorded.outcome = outcome; });
    wanted = false;
    internet.completeAll();
    EXPECT_EQ(recorded.steps, std::vector<std::string>{"started check page"});
    EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kCheckPage});
    EXPECT_TRUE(internet.loginCheckCalls.empty());
    EXPECT_FALSE(recorded.outcome.has_value());
}

}  // namespace
