// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "fixtures/FakeSource.h"
#include "net/AddressRules.h"
#include "net/AddressSource.h"
#include "net/CheckPipeline.h"
#include "net/FtpFileTarget.h"

namespace {

// Drives RunCheckPipeline with canned page, source and log-in answers, and compares the steps it
// reports and its final outcome with the expected ones. Recording turns the reporter's callbacks
// into lines in a Recorded, and RunRecorded adds a judge that counts its calls before handing on
// to JudgedAnswer. The two larger tables are run twice, with the fakes answering inside the call
// and then holding their answers until completeAll, so a run has to reach the same result both
// ways. The callbacks keep references to the Recorded, which must therefore outlive the run.
const char* kCheckPage = "http://192.0.2.1/ip.php";
const char* kSecondPage = "http://198.51.100.1/ip.php";
const char* kV6 = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";
// Shares the /64 prefix 2001:db8:1:0 with kV6 and differs in the low four groups, as a temporary
// address and the stable one beside it do.
const char* kV6Temporary = "2001:db8:1:0:1a74:5e2f:9c01:ab42";

// Adds the line break a page's text often ends with; the steps expect the bare address, so judging
// has to trim it.
FetchResult Answer(const std::string& body) {
    return FetchResult{true, body + "\n", {}};
}
FetchResult Refused() {
    return FetchResult{false, {}, "the connection to the page was refused"};
}

// One IPv6 address of this machine as the kernel lists it. The flags tell the stable address
// (IFA_F_MANAGETEMPADDR, the one temporaries are made from) from a temporary one
// (IFA_F_TEMPORARY). The preferred lifetime is not zero, so the entry does not count as
// deprecated.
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
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a step is added; the return after the switch covers a value without a case.
    switch (step) {
        case CheckStep::CheckPage:
            return "check page";
        case CheckStep::SecondPage:
            return "second page";
        case CheckStep::Login:
            return "login";
        case CheckStep::Source:
            return "source";
        case CheckStep::Suffix:
            return "suffix";
    }
    return "";
}

// One run, its steps written down as "started check page", "check page: ok
// 203.0.113.7", "second page: FAILED <cause>", and its outcome.
struct Recorded {
    std::vector<std::string> steps;
    // Empty until the run's final callback, so a run that never ended can be told from one that
    // ended unconfirmed.
    std::optional<CheckOutcome> outcome;
    int judged = 0;  // answers judged
};

// Sets just started and ended; a test that also needs answered or wanted adds it to the returned
// reporter. Both lambdas hold a reference to into, so it must stay alive until the run is over,
// also when the answers are held.
CheckReporter Recording(Recorded& into) {
    CheckReporter reporter;
    reporter.started = [&into](CheckStep step) {
        into.steps.push_back(std::string("started ") + StepName(step));
    };
    reporter.ended = [&into](CheckStep step, const StepVerdict& verdict) {
        // A success shows its address and a failure its cause. The log-in finds no address, so its
        // cause is written either way, as in "login: FAILED 530 Login incorrect."
        into.steps.push_back(
            std::string(StepName(step)) + (verdict.ok ? ": ok " : ": FAILED ") +
            (verdict.ok && step != CheckStep::Login ? verdict.address : verdict.cause));
    };
    return reporter;
}

// Runs plan with a counting judge and stores the outcome. It overwrites plan.judge, so a judge set
// by the caller would be lost. When internet holds its answers, this returns before the run has
// ended, and the outcome appears during completeAll.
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
        // What confirmed() must say at the end. An agreeable second page is not enough: where the
        // check page failed, a second page that is ok still leaves the run unconfirmed.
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
    // When held, no answer arrives within the starting call, so whatever the pipeline needs for
    // its later steps has to survive that call's return.
    for (const bool held : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (held ? ", answered later" : ", answered at once"));
            // A new fake for each row, so that the fetches counted below belong to this run alone.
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
            // With temporary addresses not allowed, the last row's kV6Temporary must be replaced
            // by kV6, the stable address of the same /64 in own.
            plan.temporaryAllowed = false;
            if (!row.own.empty()) {
                const std::vector<KernelAddress> own = row.own;
                // The lambda owns a copy of the list and leaves the string it is handed unused.
                // Rows with an empty list leave plan.own unset.
                plan.own = [own](std::string*) { return std::optional(own); };
            }
            Recorded recorded;
            RunRecorded(internet, std::move(plan), recorded);
            // One call has to finish a held run: the second page's fetch starts once the first
            // answer is delivered, and must be completed by this same call.
            internet.completeAll();
            ASSERT_TRUE(recorded.outcome.has_value());
            // The loop below accepts longer text after the expected beginning of a step, so the
            // equal count is what rules out extra steps. Being an ASSERT, it also keeps the loop
            // from indexing past the end of the recorded steps.
            ASSERT_EQ(recorded.steps.size(), row.steps.size());
            for (std::size_t i = 0; i < row.steps.size(); ++i) {
                EXPECT_EQ(recorded.steps[i].rfind(row.steps[i], 0), 0u) << recorded.steps[i];
            }
            EXPECT_EQ(recorded.outcome->confirmed(), row.confirmed);
            // Each page is fetched once and its answer judged once, however
            // many steps read it.
            EXPECT_EQ(internet.fetchedUrls.size(), row.second ? 2u : 1u);
            // A refused fetch counts too: it goes through the judge with its cause, so one fetch
            // means one judgement in those rows as well.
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
        // False for the very address the page answers, as when nothing has changed: the second
        // page is then skipped although its URL is set.
        plan.confirmWanted = [](const StepVerdict& page) { return page.address != "203.0.113.7"; };
        Recorded recorded;
        RunRecorded(internet, std::move(plan), recorded);
        EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kCheckPage});
        ASSERT_TRUE(recorded.outcome.has_value());
        // A confirmation that is not wanted is not missed: second stays empty and the run is still
        // confirmed.
        EXPECT_FALSE(recorded.outcome->second.has_value());
        EXPECT_TRUE(recorded.outcome->confirmed());
    }
    {
        SCOPED_TRACE("an address in hand, then the log-in");
        FakeInternet internet;
        // The check page has no canned answer because it must not be asked: pageGiven stands in
        // for its verdict.
        internet.pages[kSecondPage] = {Answer("203.0.113.7")};
        internet.loginChecks = {UploadResult{false, "530 Login incorrect."}};
        CheckPlan plan;
        plan.checkPageUrl = kCheckPage;
        plan.secondPageUrl = kSecondPage;
        StepVerdict given;
        given.ok = true;
        given.address = "203.0.113.7";
        plan.pageGiven = given;
        // The target logs in through the same fake, which records the call in loginCheckCalls and
        // answers with the refusal queued above.
        plan.login = std::make_shared<FtpFileTarget>(
            UploadRequest{"ftp.example", "user", "pw", "/", {}, {}}, internet);
        Recorded recorded;
        RunRecorded(internet, std::move(plan), recorded);
        EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kSecondPage});
        // No check page line appears: a step whose verdict was given is not reported. The log-in
        // comes after the second page.
        EXPECT_EQ(recorded.steps, (std::vector<std::string>{
                                      "started second page", "second page: ok 203.0.113.7",
                                      "started login", "login: FAILED 530 Login incorrect."}));
        ASSERT_EQ(internet.loginCheckCalls.size(), 1u);
        EXPECT_EQ(internet.loginCheckCalls[0].host, "ftp.example");
        ASSERT_TRUE(recorded.outcome.has_value());
        // The failed log-in does not undo the confirmation: confirmed() speaks of the address, and
        // the log-in keeps a verdict of its own.
        EXPECT_TRUE(recorded.outcome->confirmed());
        ASSERT_TRUE(recorded.outcome->login.has_value());
        EXPECT_FALSE(recorded.outcome->login->ok);
    }
}

SourceAnswer Says(const char* address) {
    return RouterSays(address);
}

SourceAnswer Holds(const char* address, const char* interfaceName) {
    return InterfaceHolds(address, interfaceName);
}

// Expected for a router's carrier-grade NAT address and for its private one alike; an interface's
// private address gets another wording, which names the address and the interface.
const char* kNotPublic =
    "the router's own address is not public: another router or the provider's NAT is in "
    "between; use the check page";

// The source speaks first; the check page, where set, must give the same
// address; an address that is not public is never taken from a source.
TEST(CheckPipeline, TheSourceSpeaksFirstAndTheCheckPageConfirmsIt) {
    const struct {
        const char* name;
        SourceKind kind;
        SourceAnswer source;
        std::optional<FetchResult> page;    // none: no check page set
        std::optional<FetchResult> second;  // none: no second page set
        IpFamily family;
        std::vector<std::string> steps;  // each a prefix of what was reported
        bool confirmed;
        const char* address;      // the address found, when confirmed
        IpFamily pagesAskedOver;  // the family the pages are fetched over
    } rows[] = {
        {"the router alone",
         SourceKind::Router,
         Says("203.0.113.9"),
         std::nullopt,
         std::nullopt,
         IpFamily::Any,
         {"started source", "source: ok 203.0.113.9"},
         true,
         "203.0.113.9",
         IpFamily::Any},
        {"the router behind the provider's NAT",
         SourceKind::Router,
         Says("100.64.7.1"),
         Answer("203.0.113.9"),
         std::nullopt,
         IpFamily::Any,
         {"started source", std::string("source: FAILED ") + kNotPublic},
         false,
         "",
         IpFamily::Any},
        {"the router behind another router, even with private addresses accepted",
         SourceKind::Router,
         Says("192.168.0.2"),
         std::nullopt,
         std::nullopt,
         IpFamily::Any,
         {"started source", std::string("source: FAILED ") + kNotPublic},
         false,
         "",
         IpFamily::Any},
        {"an interface behind a router",
         SourceKind::Interface,
         Holds("10.1.2.3", "eth0"),
         std::nullopt,
         std::nullopt,
         IpFamily::Any,
         {"started source", "source: FAILED the address 10.1.2.3 on eth0 is not public"},
         false,
         "",
         IpFamily::Any},
        {"the check page agrees, asked over the source's family",
         SourceKind::Interface,
         Holds("203.0.113.9", "ppp0"),
         Answer("203.0.113.9"),
         Answer("203.0.113.9"),
         IpFamily::Any,
         {"started source", "source: ok 203.0.113.9", "started check page",
          "check page: ok 203.0.113.9", "started second page", "second page: ok 203.0.113.9"},
         true,
         "203.0.113.9",
         IpFamily::V4},
        {"the check page disagrees",
         SourceKind::Router,
         Says("203.0.113.9"),
         Answer("203.0.113.8"),
         std::nullopt,
         IpFamily::V4,
         {"started source", "source: ok 203.0.113.9", "started check page",
          std::string("check page: FAILED the check page \"") + kCheckPage +
              "\" answered 203.0.113.8 but the router says 203.0.113.9"},
         false,
         "",
         IpFamily::V4},
        {"the check page cannot be reached",
         SourceKind::Router,
         Says("203.0.113.9"),
         Refused(),
         std::nullopt,
         IpFamily::V4,
         {"started source", "source: ok 203.0.113.9", "started check page",
          std::string("check page: FAILED the check page \"") + kCheckPage +
              "\" could not confirm the router's address 203.0.113.9"},
         false,
         "",
         IpFamily::V4},
        {"the source fails: no page is asked",
         SourceKind::Router,
         SourceAnswer{false, {}, {}, "no router answered", false},
         Answer("203.0.113.9"),
         Answer("203.0.113.9"),
         IpFamily::Any,
         {"started source", "source: FAILED no router answered"},
         false,
         "",
         IpFamily::Any},
        {"an answer of another family than asked",
         SourceKind::Interface,
         Holds("203.0.113.9", "eth0"),
         std::nullopt,
         std::nullopt,
         IpFamily::V6,
         {"started source",
          "source: FAILED the interface gave 203.0.113.9 when asked for its "
          "IPv6 address"},
         false,
         "",
         IpFamily::V6},
        {"an IPv6 address in its canonical form",
         SourceKind::Interface,
         Holds("2001:DB8:0:0:0:0:0:9", "eth0"),
         Answer("2001:db8::9"),
         std::nullopt,
         IpFamily::Any,
         {"started source", "source: ok 2001:db8::9", "started check page",
          "check page: ok 2001:db8::9"},
         true,
         "2001:db8::9",
         IpFamily::V6},
    };
    for (const bool held : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) +
                         (held ? ", answered later" : ", answered at once"));
            FakeInternet internet;
            internet.hold = held;
            auto source = std::make_shared<FakeSource>();
            source->sourceKind = row.kind;
            source->answers = {row.source};
            // The source is held along with the pages, so a late source followed by late pages is
            // covered as well.
            source->hold = held;
            CheckPlan plan;
            plan.source = source;
            plan.allowPrivate = true;  // never for a source's own address
            plan.family = row.family;
            if (row.page) {
                internet.pages[kCheckPage] = {*row.page};
                plan.checkPageUrl = kCheckPage;
            }
            if (row.second) {
                internet.pages[kSecondPage] = {*row.second};
                plan.secondPageUrl = kSecondPage;
            }
            Recorded recorded;
            std::optional<StepVerdict> answered;
            // One more callback is needed here, so RunRecorded is not used. The plan gets no
            // counting judge, and recorded.judged stays 0.
            CheckReporter reporter = Recording(recorded);
            reporter.answered = [&answered](const StepVerdict& verdict) { answered = verdict; };
            RunCheckPipeline(
                internet, std::move(plan), std::move(reporter),
                [&recorded](const CheckOutcome& outcome) { recorded.outcome = outcome; });
            // The source comes first: a page is fetched once the source has answered, so
            // completing internet before it would find no fetch to complete and leave the held run
            // unfinished.
            source->completeAll();
            internet.completeAll();
            ASSERT_TRUE(recorded.outcome.has_value());
            ASSERT_EQ(recorded.steps.size(), row.steps.size());
            for (std::size_t i = 0; i < row.steps.size(); ++i) {
                EXPECT_EQ(recorded.steps[i].rfind(row.steps[i], 0), 0u) << recorded.steps[i];
            }
            // Comparing the whole list also shows that the source was asked once, with the family
            // as planned, Any included.
            EXPECT_EQ(source->askedFamilies, std::vector<IpFamily>{row.family});
            EXPECT_EQ(recorded.outcome->confirmed(), row.confirmed);
            // The answered callback must come in failing runs too, and agree with the outcome's
            // page verdict.
            ASSERT_TRUE(answered.has_value());
            EXPECT_EQ(answered->ok, recorded.outcome->page.ok);
            if (row.confirmed) {
                EXPECT_EQ(recorded.outcome->page.address, row.address);
            }
            // Without a fetch the loop checks nothing: where the source failed, the step count
            // above is what shows that no page was asked.
            for (IpFamily family : internet.fetchedFamilies) {
                EXPECT_EQ(family, row.pagesAskedOver);
            }
        }
    }
}

// IPv6 publishes the /64 of this machine's address with the suffix; the
// pages still see, and a second page must confirm, this machine's own.
TEST(CheckPipeline, TheSuffixMakesTheOtherHostsAddress) {
    const struct {
        const char* name;
        const char* suffix;
        FetchResult page;
        std::vector<std::string> steps;
        bool confirmed;
        const char* published;
    } rows[] = {
        {"another host's address",
         "::1234:5678:9abc:def0",
         Answer(kV6),
         {"started check page", std::string("check page: ok ") + kV6, "started suffix",
          "suffix: ok 2001:db8:1:0:1234:5678:9abc:def0", "started second page",
          "second page: ok 2001:db8:1:0:1234:5678:9abc:def0"},
         true,
         "2001:db8:1:0:1234:5678:9abc:def0"},
        {"written in the canonical form",
         "::0:0:0:1",
         Answer("2001:DB8:0001:0000:30bc:f2ff:fe8e:6e17"),
         {"started check page", "check page: ok", "started suffix", "suffix: ok 2001:db8:1::1",
          "started second page"},
         true,  // the second page answers kV6, the same machine in another spelling
         "2001:db8:1::1"},
        {"a suffix that is no interface identifier",
         "2001:db8::1",
         Answer(kV6),
         {"started check page", "check page: ok", "started suffix",
          "suffix: FAILED [HTTP] IPv6 suffix=2001:db8::1 is not an interface identifier",
          "started second page"},
         false,
         ""},
        {"an IPv4 address is left as it is",
         "::1234:5678:9abc:def0",
         Answer("203.0.113.7"),
         {"started check page", "check page: ok 203.0.113.7", "started second page"},
         false,  // the second page answers kV6
         "203.0.113.7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeInternet internet;
        internet.pages[kCheckPage] = {row.page};
        // The second page sees this machine and not the address made with the suffix, so it
        // answers kV6 in each row. That agrees with a check page that named the same machine, and
        // cannot agree with 203.0.113.7.
        internet.pages[kSecondPage] = {Answer(kV6)};
        CheckPlan plan;
        plan.checkPageUrl = kCheckPage;
        plan.secondPageUrl = kSecondPage;
        // The first row keeps the prefix 2001:db8:1:0 and takes the rest from the suffix. With
        // ::0:0:0:1 the zero groups of both halves join, and the address is written 2001:db8:1::1.
        plan.ipv6Suffix = row.suffix;
        Recorded recorded;
        RunRecorded(internet, std::move(plan), recorded);
        ASSERT_TRUE(recorded.outcome.has_value());
        // At least, not exactly: some rows end their list at "started second page" and leave the
        // rest to confirmed().
        ASSERT_GE(recorded.steps.size(), row.steps.size());
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            EXPECT_EQ(recorded.steps[i].rfind(row.steps[i], 0), 0u) << recorded.steps[i];
        }
        EXPECT_EQ(recorded.outcome->confirmed(), row.confirmed);
        EXPECT_EQ(recorded.outcome->page.address, row.published);
    }
}

// One who asked and is gone (a closed window, a new round) hears nothing
// more, and the run starts no further transfer.
TEST(CheckPipeline, ARunNoLongerWantedEndsWhereItStands) {
    FakeInternet internet;
    // Held, so that the run stands between asking for the page and getting its answer when it is
    // called off.
    internet.hold = true;
    internet.pages[kCheckPage] = {Answer("203.0.113.7")};
    CheckPlan plan;
    plan.checkPageUrl = kCheckPage;
    // A second page and a log-in are planned so that a run that went on would leave traces in
    // fetchedUrls and loginCheckCalls.
    plan.secondPageUrl = kSecondPage;
    plan.login = std::make_shared<FtpFileTarget>(
        UploadRequest{"ftp.example", "user", "pw", "/", {}, {}}, internet);
    Recorded recorded;
    bool wanted = true;
    CheckReporter reporter = Recording(recorded);
    // Reads the variable through a reference at each call, so setting wanted to false below
    // reaches the run already started.
    reporter.wanted = [&wanted] { return wanted; };
    RunCheckPipeline(internet, std::move(plan), std::move(reporter),
                     [&recorded](const CheckOutcome& outcome) { recorded.outcome = outcome; });
    wanted = false;
    // Delivers a good public address after the run was called off, so it is wanted, and not a
    // failed check, that stops the run here.
    internet.completeAll();
    // Even the verdict on the answer that did arrive goes unreported.
    EXPECT_EQ(recorded.steps, std::vector<std::string>{"started check page"});
    EXPECT_EQ(internet.fetchedUrls, std::vector<std::string>{kCheckPage});
    EXPECT_TRUE(internet.loginCheckCalls.empty());
    // The final callback is not made either, so a caller cannot count on it to learn that an
    // unwanted run is over.
    EXPECT_FALSE(recorded.outcome.has_value());
}

}  // namespace
