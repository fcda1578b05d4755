// SPDX-License-Identifier: GPL-3.0-or-later
// The dyndns2 update: its reply parser on a table, its settings checks, and
// the update against a provider on loopback over TLS with a CA of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/Dyndns2Server.h"
#include "fixtures/TempDir.h"
#include "net/Dyndns2.h"
#include "net/TransferAbort.h"
#include "tests/net/NetTestSupport.h"

namespace {

using Verdict = Dyndns2Verdict;
using Code = Dyndns2Code;

// These serve both as the names asked for and as the expected result of parsing Hostname. Their
// order matters, as reply lines are matched to names by position.
const std::vector<std::string> kOne = {"home.example.org"};
const std::vector<std::string> kTwo = {"home.example.org", "www.example.org"};

// One row of the reply table: what the server sent for which names, and what the judgement must
// be.
struct ReplyCase {
    const char* name;
    long status;
    std::string body;
    std::vector<std::string> names;
    Verdict verdict;
    // In the order of names. An empty list is expected where the HTTP status alone decides and the
    // body is not judged by name.
    std::vector<Code> codes;  // per name; empty: no per-name results
    // A part of the expected message, not the whole of it, so the rest of the wording can change
    // without touching the row.
    std::string causeHas;     // "" when done
};

// Several rules meet in this table. Lines pair with names by position, except that a single line
// answers for all names; two lines for three names leave the third Missing. The worst name decides
// the verdict: Fatal over RetryLater over Done. A status other than 200 overrules the body, so
// "good" with 500 is a retry and with 302 is Fatal. The exception is 401, where a badauth line is
// still read by name while a plain "Unauthorized" gives no names.
TEST(Dyndns2Reply, EachAnswerIsJudgedNameByName) {
    const ReplyCase cases[] = {
        {"good", 200, "good 203.0.113.7\n", kOne, Verdict::Done, {Code::Good}, ""},
        {"nochg", 200, "nochg 203.0.113.7", kOne, Verdict::Done, {Code::NoChange}, ""},
        {"bare good, CR LF", 200, "good\r\n", kOne, Verdict::Done, {Code::Good}, ""},
        {"upper case", 200, "GOOD 203.0.113.7\n", kOne, Verdict::Done, {Code::Good}, ""},
        {"one line per name",
         200,
         "good 203.0.113.7\nnochg 203.0.113.7\n",
         kTwo,
         Verdict::Done,
         {Code::Good, Code::NoChange},
         ""},
        {"one line for all names",
         200,
         "good 203.0.113.7\n",
         kTwo,
         Verdict::Done,
         {Code::Good, Code::Good},
         ""},
        {"badauth", 200, "badauth\n", kOne, Verdict::Fatal, {Code::BadAuth}, "Login and Password"},
        {"badauth with 401", 401, "badauth\n", kOne, Verdict::Fatal, {Code::BadAuth}, "(badauth)"},
        {"!donator", 200, "!donator\n", kOne, Verdict::Fatal, {Code::NotDonator}, "paid service"},
        {"notfqdn", 200, "notfqdn\n", kOne, Verdict::Fatal, {Code::NotFqdn}, "whole name"},
        {"nohost", 200, "nohost\n", kOne, Verdict::Fatal, {Code::NoHost}, "not a host of this"},
        {"numhost", 200, "numhost\n", kOne, Verdict::Fatal, {Code::NumHost}, "at most 20"},
        {"badagent", 200, "badagent\n", kOne, Verdict::Fatal, {Code::BadAgent}, "(badagent)"},
        {"abuse",
         200,
         "abuse\n",
         kOne,
         Verdict::Fatal,
         {Code::Abuse},
         "The provider has blocked \"home.example.org\" (abuse)"},
        {"dnserr", 200, "dnserr\n", kOne, Verdict::RetryLater, {Code::DnsError}, "(dnserr)"},
        {"911", 200, "911\n", kOne, Verdict::RetryLater, {Code::ServerError}, "(911)"},
        {"fatal beside good",
         200,
         "good 203.0.113.7\nnohost\n",
         kTwo,
         Verdict::Fatal,
         {Code::Good, Code::NoHost},
         "\"www.example.org\" is not a host"},
        {"fatal wins over retry",
         200,
         "dnserr\nabuse\n",
         kTwo,
         Verdict::Fatal,
         {Code::DnsError, Code::Abuse},
         "(2 of 2 names failed.)"},
        {"a line missing",
         200,
         "good\nnochg\n",
         {"a.example.org", "b.example.org", "c.example.org"},
         Verdict::RetryLater,
         {Code::Good, Code::NoChange, Code::Missing},
         "no reply line for \"c.example.org\""},
        {"no dyndns2 reply",
         200,
         "<html>hello</html>",
         kOne,
         Verdict::RetryLater,
         {Code::Unknown},
         "answered \"<html>hello</html>\""},
        {"empty 200", 200, "", kOne, Verdict::RetryLater, {Code::Missing}, "no reply line"},
        {"HTTP 500", 500, "good\n", kOne, Verdict::RetryLater, {}, "HTTP status 500"},
        {"HTTP 503 with 911", 503, "911\n", kOne, Verdict::RetryLater, {}, "HTTP status 503"},
        {"HTTP 401 without a reply",
         401,
         "Unauthorized",
         kOne,
         Verdict::Fatal,
         {},
         "refused the log-in"},
        {"HTTP 404", 404, "Not found", kOne, Verdict::Fatal, {}, "without /nic/update"},
        {"HTTP 429", 429, "", kOne, Verdict::RetryLater, {}, "busy"},
        {"a redirect", 301, "", kOne, Verdict::Fatal, {}, "HTTP status 301"},
        {"a redirect with a reply",
         302,
         "good 203.0.113.7\n",
         kOne,
         Verdict::Fatal,
         {},
         "HTTP status 302"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Dyndns2Outcome outcome = JudgeDyndns2Reply(c.status, c.body, c.names);
        EXPECT_EQ(outcome.verdict, c.verdict);
        // Must be an ASSERT: the loop below indexes both lists, and a shorter list of names would
        // be read past its end.
        ASSERT_EQ(outcome.names.size(), c.codes.size());
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(outcome.names[i].name, c.names[i]);
            EXPECT_EQ(outcome.names[i].code, c.codes[i]) << i;
        }
        if (c.causeHas.empty()) {
            EXPECT_EQ(outcome.cause, "");
        } else {
            EXPECT_NE(outcome.cause.find(c.causeHas), std::string::npos) << outcome.cause;
        }
        // Holds even for bodies that contain line breaks, so a cause can be shown or stored as one
        // line.
        EXPECT_EQ(outcome.cause.find('\n'), std::string::npos);
    }
}

// The two lists together fix the split. A fatal code stops requests until the settings change, so
// a code moved into the wrong list would either block a target for good or keep asking a provider
// that has refused.
TEST(Dyndns2Reply, FatalCodesAreExactlyThoseThatNeedNewSettings) {
    for (const Code code : {Code::BadAuth, Code::NotDonator, Code::NotFqdn, Code::NoHost,
                            Code::NumHost, Code::BadAgent, Code::Abuse}) {
        EXPECT_TRUE(IsFatalDyndns2Code(code)) << Dyndns2CodeWord(code);
        // For the fatal codes the word must read back as the same code, so the writer and the
        // reader have to be changed together.
        EXPECT_EQ(ReadDyndns2Code(Dyndns2CodeWord(code)), code);
    }
    for (const Code code : {Code::Good, Code::NoChange, Code::DnsError, Code::ServerError,
                            Code::Unknown, Code::Missing}) {
        EXPECT_FALSE(IsFatalDyndns2Code(code)) << static_cast<int>(code);
    }
    // The first word is compared as a whole, not as a prefix: "goodness" starts with "good" and is
    // still Unknown.
    EXPECT_EQ(ReadDyndns2Code("goodness"), Code::Unknown);
    // Blanks before the word are skipped and a tab ends it just as a space does.
    EXPECT_EQ(ReadDyndns2Code("  nochg\t203.0.113.7 "), Code::NoChange);
}

TEST(Dyndns2Reply, ARepeatedSecretIsMaskedAndControlBytesMadeVisible) {
    // The last argument lists the secrets to mask. The body has no known code, so it is quoted in
    // the cause, and that is where a password repeated by the server would come out.
    const Dyndns2Outcome outcome = JudgeDyndns2Reply(200, "wrong p4ssw0rd-x for ZHluOnA=\x1b[2J",
                                                     kOne, {"p4ssw0rd-x", "ZHluOnA="});
    EXPECT_EQ(outcome.verdict, Verdict::RetryLater);
    EXPECT_EQ(outcome.cause.find("p4ssw0rd-x"), std::string::npos) << outcome.cause;
    EXPECT_EQ(outcome.cause.find("ZHluOnA="), std::string::npos) << outcome.cause;
    // Each secret becomes four stars whatever its length. The escape byte is written out as the
    // four characters \x1B, so a terminal that prints the cause does not act on it.
    EXPECT_NE(outcome.cause.find("wrong **** for ****\\x1B[2J"), std::string::npos)
        << outcome.cause;
}

// The delay is 600 seconds doubled for each further failure: 600, 1200, 2400, and then 3600 in
// place of 4800. A count of 100 must give the limit too, which a plain doubling without a bound
// would overflow on, and 0 is treated as the first failure.
TEST(Dyndns2Settings, RetriesWaitTenMinutesThenDoubleUpToAnHour) {
    EXPECT_EQ(Dyndns2RetryDelaySeconds(1), 600);
    EXPECT_EQ(Dyndns2RetryDelaySeconds(2), 1200);
    EXPECT_EQ(Dyndns2RetryDelaySeconds(3), 2400);
    EXPECT_EQ(Dyndns2RetryDelaySeconds(4), 3600);
    EXPECT_EQ(Dyndns2RetryDelaySeconds(100), 3600);
    EXPECT_EQ(Dyndns2RetryDelaySeconds(0), 600);
}

TEST(Dyndns2Settings, HostnameTakesOneToTwentyNames) {
    std::string problem;
    EXPECT_EQ(Dyndns2Names("home.example.org", problem), kOne);
    // Blanks around a name are dropped, while a blank inside one is refused further down.
    EXPECT_EQ(Dyndns2Names(" home.example.org , www.example.org ", problem), kTwo);
    std::string twenty = "h0.example.org";
    // Adds h1 to h19 to h0, which makes exactly the twenty names allowed. The "twenty-one" row
    // appends one more to this same string.
    for (int i = 1; i < 20; ++i) {
        twenty += ",h" + std::to_string(i) + ".example.org";
    }
    EXPECT_EQ(Dyndns2Names(twenty, problem).size(), 20u);
    // Success leaves the text alone: it is still empty after three good lists.
    EXPECT_EQ(problem, "");
    const struct {
        const char* name;
        std::string hostnames;
        std::string problemHas;
    } refused[] = {
        {"none", "", "empty name"},
        {"an empty one", "home.example.org,,www.example.org", "empty name"},
        {"a blank inside", "home example.org", "\"home example.org\" in [Dyndns2] Hostname"},
        {"a query smuggled in", "a.example.org&myip=198.51.100.1", "is not a host name"},
        {"an empty label", "home..example.org", "is not a host name"},
        {"twenty-one", twenty + ",h20.example.org", "holds 21 names"},
        {"one name twice", "home.example.org,HOME.example.org", "is named twice"},
        {"a control byte", "home\n.example.org", "\"home\\n.example.org\""},
    };
    // A refused list gives no names at all, not the good ones among them. Names end up in the
    // query of the request, so a "&" in one would add a parameter of its own. Duplicates are found
    // without regard to case, and a control byte is written out in the message.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, or a message left by the row before could satisfy the check.
        problem.clear();
        EXPECT_TRUE(Dyndns2Names(c.hostnames, problem).empty());
        EXPECT_NE(problem.find(c.problemHas), std::string::npos) << problem;
    }
}

// Builds a request that is complete apart from what the caller passes in. The settings table
// breaks one argument at a time, and the fixture below passes the values of the running server.
Dyndns2Request Request(const std::string& server, const std::string& login,
                       const std::string& password, const std::string& caFile) {
    Dyndns2Request r;
    r.server = server;
    r.hostnames = "home.example.org";
    r.login = login;
    r.password = password;
    r.caFile = caFile;
    r.address = "203.0.113.7";
    r.family = IpFamily::V4;
    return r;
}

TEST(Dyndns2Settings, WhatNoUpdateCanBeSentWithIsRefusedBeforeAnyConnection) {
    // Supplies both bad CA paths: none.pem is never created in it, and the directory itself exists
    // but is no file.
    TempDir dir;
    const struct {
        const char* name;
        Dyndns2Request request;
        std::string problemHas;
    } cases[] = {
        {"no server", Request("", "me", "pw", ""), "No dyndns2 Server is set"},
        {"plain http", Request("http://127.0.0.1:9", "me", "pw", ""), "must start with https://"},
        {"not a URL", Request("https://", "me", "pw", ""), "is not a URL"},
        {"a log-in in the URL", Request("https://me:pw@127.0.0.1:9", "me", "pw", ""),
         "holds a log-in"},
        {"a query", Request("https://127.0.0.1:9/nic/update?hostname=x", "me", "pw", ""),
         "holds a query"},
        {"the placeholder", Request("https://dyndns.invalid", "me", "pw", ""), "placeholder"},
        {"no login", Request("https://127.0.0.1:9", "", "pw", ""), "No dyndns2 Login"},
        {"a colon in the login", Request("https://127.0.0.1:9", "me:you", "pw", ""), "colon"},
        {"no password", Request("https://127.0.0.1:9", "me", "", ""), "No dyndns2 Password"},
        {"no CA file", Request("https://127.0.0.1:9", "me", "pw", dir.file("none.pem")),
         "cannot be read: No such file or directory"},
        {"a CA file that is a directory", Request("https://127.0.0.1:9", "me", "pw", dir.path()),
         "is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is asked on its own first, then through the update, which must give the same
        // reason. A caller can thus show the problem without trying to send anything.
        EXPECT_NE(Dyndns2SettingsProblem(c.request).find(c.problemHas), std::string::npos)
            << Dyndns2SettingsProblem(c.request);
        // Port 9 listens nowhere: a refused connection would say so instead.
        const Dyndns2Outcome outcome = Dyndns2Update(c.request, ShortLimits());
        // Fatal rather than RetryLater, since waiting changes nothing about a wrong setting.
        EXPECT_EQ(outcome.verdict, Verdict::Fatal);
        EXPECT_NE(outcome.cause.find(c.problemHas), std::string::npos) << outcome.cause;
    }
    // An empty password is accepted when the request says that it is in the keyring. Just the
    // check is called here; no update is tried with it.
    Dyndns2Request keyring = Request("https://127.0.0.1:9", "me", "", "");
    keyring.passwordInKeyring = true;
    EXPECT_EQ(Dyndns2SettingsProblem(keyring), "");
}

// One provider and one PKI for the suite; each case starts from the defaults.
class Dyndns2Server : public ::testing::Test {
  protected:
    // The directory must exist before the certificates are made in it, and the provider's
    // certificate before the server starts. The second set, "other", is not given to the server;
    // its CA serves as one that did not sign the provider's certificate.
    static void SetUpTestSuite() {
        keys_ = std::make_unique<TempDir>();
        pki_ = std::make_unique<SignedCertificate>(MakeSignedCertificate(*keys_, "provider"));
        other_ = std::make_unique<SignedCertificate>(MakeSignedCertificate(*keys_, "other"));
        server_ = std::make_unique<Dyndns2TestServer>(pki_->server);
    }
    // Reverse order of the set-up, with the server first, as it was started with files from the
    // others.
    static void TearDownTestSuite() {
        server_.reset();
        other_.reset();
        pki_.reset();
        keys_.reset();
    }
    // The server and its list of requests outlive a single case, so the length of the list is
    // noted here and hits() leaves out what came before.
    void SetUp() override {
        environment_.clearProxies();
        server().answerNormally();
        before_ = server().requests().size();
    }
    // Covers the causes collected by update(). A case that calls Dyndns2Update itself has to check
    // its own.
    void TearDown() override {
        // Whatever a case did, the password reached no cause it made.
        for (const std::string& cause : causes_) {
            EXPECT_EQ(cause.find(server().password()), std::string::npos) << cause;
        }
    }

    static Dyndns2TestServer& server() { return *server_; }
    static const SignedCertificate& pki() { return *pki_; }
    static const SignedCertificate& other() { return *other_; }
    static const TempDir& keys() { return *keys_; }

    // The defaults make a request that succeeds, so a case changes just the part it is about. The
    // family follows from the address: a colon, as in 2001:db8::8, means IPv6, otherwise it is
    // IPv4.
    Dyndns2Request request(const std::string& hostnames = "home.example.org",
                           const std::string& address = "203.0.113.7") const {
        Dyndns2Request r = Request(server().url(), server().login(), server().password(), pki().ca);
        r.hostnames = hostnames;
        r.address = address;
        r.family = address.find(':') != std::string::npos ? IpFamily::V6 : IpFamily::V4;
        return r;
    }
    // Cases send through this and not through Dyndns2Update directly, so that TearDown sees the
    // cause.
    Dyndns2Outcome update(const Dyndns2Request& r,
                          const TransferLimits& limits = TransferLimits{}) {
        Dyndns2Outcome outcome = Dyndns2Update(r, limits);
        causes_.push_back(outcome.cause);
        return outcome;
    }
    // The requests of this case only.
    std::vector<Dyndns2Hit> hits() const {
        // Works on a copy of the list and cuts off the first before_ entries. This needs a list
        // that only grows during a case; if it were emptied, the start would lie past the end.
        std::vector<Dyndns2Hit> all = server().requests();
        return {all.begin() + static_cast<long>(before_), all.end()};
    }
    std::size_t updatesSent() const {
        std::size_t count = 0;
        for (const Dyndns2Hit& hit : hits()) {
            // rfind with position 0 matches at the start of the target and nowhere else, so other
            // requests, such as one for another path, are not counted.
            count += hit.target.rfind("/nic/update", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    ScopedEnvironment environment_;
    std::vector<std::string> causes_;

  private:
    std::size_t before_ = 0;
    static std::unique_ptr<TempDir> keys_;
    static std::unique_ptr<SignedCertificate> pki_;
    static std::unique_ptr<SignedCertificate> other_;
    static std::unique_ptr<Dyndns2TestServer> server_;
};
std::unique_ptr<TempDir> Dyndns2Server::keys_;
std::unique_ptr<SignedCertificate> Dyndns2Server::pki_;
std::unique_ptr<SignedCertificate> Dyndns2Server::other_;
std::unique_ptr<Dyndns2TestServer> Dyndns2Server::server_;

TEST_F(Dyndns2Server, AnUpdateCarriesItsNamesAddressLogInAndAgent) {
    // The server remembers addresses across cases. These two names are used by no other case here,
    // so the first answer is good and not nochg. The blank after the comma must not reach the
    // query, which the target below shows.
    const Dyndns2Outcome first = update(request("a1.example.org, b1.example.org"));
    EXPECT_EQ(first.verdict, Verdict::Done) << first.cause;
    ASSERT_EQ(first.names.size(), 2u);
    EXPECT_EQ(first.names[0].code, Code::Good);
    // The reply line is kept as it was sent, without its line break, next to the code read from
    // it.
    EXPECT_EQ(first.names[0].line, "good 203.0.113.7");
    EXPECT_EQ(first.names[1].name, "b1.example.org");
    const std::vector<Dyndns2Hit> sent = hits();
    // One request: the credentials go with it, with no unauthenticated round.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target,
              "/nic/update?hostname=a1.example.org,b1.example.org&myip=203.0.113.7");
    EXPECT_EQ(sent[0].auth, "ok");
    EXPECT_EQ(sent[0].login, server().login());
    EXPECT_EQ(sent[0].agent, Dyndns2UserAgent());
    EXPECT_EQ(Dyndns2UserAgent().rfind("Quorvel - Quorvel - ", 0), 0u);

    // The same again: the server holds it already.
    const Dyndns2Outcome again = update(request("a1.example.org, b1.example.org"));
    EXPECT_EQ(again.verdict, Verdict::Done) << again.cause;
    ASSERT_EQ(again.names.size(), 2u);
    EXPECT_EQ(again.names[0].code, Code::NoChange);
    EXPECT_EQ(again.names[1].code, Code::NoChange);
}

TEST_F(Dyndns2Server, IPv4SetsTheARecordAndIPv6TheAaaaRecord) {
    EXPECT_EQ(update(request("dual.example.org", "203.0.113.8")).names.at(0).code, Code::Good);
    // Another family is another record: good, not nochg over the A record.
    const Dyndns2Outcome six = update(request("dual.example.org", "2001:db8::8"));
    EXPECT_EQ(six.verdict, Verdict::Done) << six.cause;
    EXPECT_EQ(six.names.at(0).code, Code::Good);
    // Still nochg after the IPv6 update, so that one did not replace the IPv4 address stored for
    // the name.
    EXPECT_EQ(update(request("dual.example.org", "203.0.113.8")).names.at(0).code, Code::NoChange);
    EXPECT_EQ(hits().at(1).target, "/nic/update?hostname=dual.example.org&myip=2001:db8::8");

    // An address not of the family asked is never sent.
    Dyndns2Request mixed = request("dual.example.org", "2001:db8::9");
    // The address is checked against the family before anything is sent. The verdict is RetryLater
    // and not Fatal: no setting is wrong, and another address may fit. The count of three below is
    // the three updates before this one.
    mixed.family = IpFamily::V4;
    const Dyndns2Outcome refused = update(mixed);
    EXPECT_EQ(refused.verdict, Verdict::RetryLater);
    EXPECT_NE(refused.cause.find("is not an IPv4 address"), std::string::npos) << refused.cause;
    EXPECT_EQ(hits().size(), 3u);
}

TEST_F(Dyndns2Server, EveryReplyCodeGivesItsVerdict) {
    const struct {
        const char* line;
        Verdict verdict;
        Code code;
    } cases[] = {
        {"good 203.0.113.7", Verdict::Done, Code::Good},
        {"nochg 203.0.113.7", Verdict::Done, Code::NoChange},
        {"badauth", Verdict::Fatal, Code::BadAuth},
        {"!donator", Verdict::Fatal, Code::NotDonator},
        {"notfqdn", Verdict::Fatal, Code::NotFqdn},
        {"nohost", Verdict::Fatal, Code::NoHost},
        {"numhost", Verdict::Fatal, Code::NumHost},
        {"badagent", Verdict::Fatal, Code::BadAgent},
        {"abuse", Verdict::Fatal, Code::Abuse},
        {"dnserr", Verdict::RetryLater, Code::DnsError},
        {"911", Verdict::RetryLater, Code::ServerError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        server().answerNormally();
        server().reply("codes.example.org", c.line);
        const Dyndns2Outcome outcome = update(request("ok.example.org,codes.example.org"));
        EXPECT_EQ(outcome.verdict, c.verdict) << outcome.cause;
        ASSERT_EQ(outcome.names.size(), 2u);
        EXPECT_EQ(outcome.names[0].code, Code::Good);
        EXPECT_EQ(outcome.names[1].code, c.code);
        EXPECT_EQ(outcome.names[1].line, c.line);
        // done() and an empty cause must go together, so a caller may test either one.
        EXPECT_EQ(outcome.done(), outcome.cause.empty()) << outcome.cause;
        // The next case's first name changes again.
        server().answerNormally();
        (void)update(request("ok.example.org", "198.51.100.1"));
    }
}

TEST_F(Dyndns2Server, AServerErrorIsRetriedLater) {
    // The status is set for the whole answer, so no name is judged and the HTTP status is the
    // reason given. A 5xx is the server's trouble and is worth another try later.
    server().status(502);
    const Dyndns2Outcome outcome = update(request());
    EXPECT_EQ(outcome.verdict, Verdict::RetryLater);
    EXPECT_NE(outcome.cause.find("HTTP status 502"), std::string::npos) << outcome.cause;
}

TEST_F(Dyndns2Server, ARedirectIsNotFollowedAndSaysWhereItPoints) {
    server().status(301);
    // Points back to the same server, at another path, so following it would be possible. The
    // verdict is Fatal because the same Server setting would be redirected again; the cause quotes
    // the new place so that the user can enter it.
    server().location(server().url() + "/elsewhere/nic/update");
    const Dyndns2Outcome outcome = update(request());
    EXPECT_EQ(outcome.verdict, Verdict::Fatal);
    EXPECT_NE(outcome.cause.find("HTTP status 301"), std::string::npos) << outcome.cause;
    EXPECT_NE(outcome.cause.find("It points to \"" + server().url() + "/elsewhere/nic/update\"."),
              std::string::npos)
        << outcome.cause;
    EXPECT_EQ(updatesSent(), 1u);
}

TEST_F(Dyndns2Server, AWrongPasswordIsBadauthAndNeverShown) {
    Dyndns2Request wrong = request();
    // The wrong password contains the right one, so the check in TearDown would also catch a cause
    // that had masked just a part of it.
    wrong.password = "not-the-" + server().password();
    const Dyndns2Outcome outcome = update(wrong);
    EXPECT_EQ(outcome.verdict, Verdict::Fatal);
    EXPECT_NE(outcome.cause.find("(badauth)"), std::string::npos) << outcome.cause;
    EXPECT_EQ(outcome.cause.find(wrong.password), std::string::npos) << outcome.cause;
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0].auth, "bad");
}

TEST_F(Dyndns2Server, AServerThatRepeatsThePasswordHasItMasked) {
    // A text that is no dyndns2 reply is quoted in the cause, as in the table above, which makes
    // it the way for a repeated password to get out. The server's own log is checked as well.
    server().body("hello " + server().password() + " you are not known here");
    const Dyndns2Outcome outcome = update(request());
    EXPECT_EQ(outcome.verdict, Verdict::RetryLater);
    EXPECT_NE(outcome.cause.find("hello ****"), std::string::npos) << outcome.cause;
    EXPECT_EQ(server().logText().find(server().password()), std::string::npos);
}

TEST_F(Dyndns2Server, ACertificateNotSignedByTheCaFileFailsClearly) {
    const struct {
        const char* name;
        std::string caFile;
        std::string fixHas;
    } cases[] = {
        {"another CA", other().ca, "Set CA file in [Dyndns2] to the certificate that signed"},
        {"the system's store", "", "If the server's certificate is self-signed, set CA file"},
    };
    // Both rows fail in the TLS handshake and differ in the advice: with a CA file set, the file
    // is the wrong one; with none, the system's store is used and a file may have to be set. The
    // verdict is RetryLater, and the check without an update must report the same failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dyndns2Request r = request();
        r.caFile = c.caFile;
        const Dyndns2Outcome outcome = update(r);
        EXPECT_EQ(outcome.verdict, Verdict::RetryLater);
        EXPECT_EQ(outcome.cause.rfind("Certificate not trusted for 127.0.0.1:", 0), 0u)
            << outcome.cause;
        EXPECT_NE(outcome.cause.find(c.fixHas), std::string::npos) << outcome.cause;
        EXPECT_EQ(Dyndns2ServerAnswers(r).rfind("Certificate not trusted", 0), 0u);
    }
    // Nothing got past the handshake: no request, no credentials.
    EXPECT_TRUE(hits().empty());

    Dyndns2Request r = request();
    // The file exists and can be read, so the failure lies in what it holds. Unlike the untrusted
    // certificate above this is Fatal, as the same file will not do on the next try either.
    r.caFile = keys().file("garbage.pem");
    WriteFileBytes(r.caFile, "not a certificate\n");
    const Dyndns2Outcome garbage = update(r);
    EXPECT_EQ(garbage.verdict, Verdict::Fatal);
    EXPECT_NE(garbage.cause.find("holds no certificate"), std::string::npos) << garbage.cause;
}

TEST_F(Dyndns2Server, TheServerCheckSendsNoCredentials) {
    // An empty text means that the server answered. The request passed in does hold a login and a
    // password, so the missing log-in below is the doing of the check itself.
    EXPECT_EQ(Dyndns2ServerAnswers(request()), "");
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0].method, "HEAD");
    EXPECT_EQ(hits()[0].auth, "none");
}

TEST_F(Dyndns2Server, ASilentServerTimesOutAndAnAbortEndsTheWaitAtOnce) {
    server().hang(20);
    auto start = std::chrono::steady_clock::now();
    // The server holds back its answer, so the short limits have to end the wait. The time is
    // measured as well, since a late return with the right message would otherwise pass.
    const Dyndns2Outcome late = update(request(), ShortLimits());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kShortBound);
    EXPECT_EQ(late.verdict, Verdict::RetryLater);
    EXPECT_NE(late.cause.find("Timed out"), std::string::npos) << late.cause;

    TransferAbort abort;
    Dyndns2Outcome stopped;
    start = std::chrono::steady_clock::now();
    // The update blocks, so it runs on a thread of its own while this one waits to abort it. The
    // scope ties the abort to that thread's transfer for as long as the update runs. The result is
    // written there and read here after join(), so it needs no lock.
    std::thread worker([&] {
        TransferAbortScope scope(abort);
        stopped = Dyndns2Update(request(), LongLimits());
    });
    // Abort once the request is there, whenever that is.
    while (updatesSent() < 2 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // The loop waits for a count of two because the update that timed out above was the first.
        // Aborting earlier could stop the worker before its request was out, and the wait itself
        // would go untested. If the request never comes, the loop ends after ten seconds and the
        // time check below fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    abort.abort();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(stopped.verdict, Verdict::RetryLater);
    // A stop has a message of its own, so it is not mistaken for a timeout; it stays RetryLater,
    // as it says nothing against the settings.
    EXPECT_EQ(stopped.cause, "The dyndns2 update was stopped.");
}

}  // namespace
