// SPDX-License-Identifier: GPL-3.0-or-later
// DNS updates against a real Knot DNS on loopback, and against servers of the
// test's own that never answer or answer truncated.

#include "net/DnsUpdate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "fixtures/KnotServer.h"
#include "net/Keyring.h"
#include "net/TransferAbort.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Publishes addresses with signed DNS updates and checks both the outcome reported and what the
// server then holds. The first tables need no server: they give the parser, the settings check and
// the reply-to-cause function one input per row. The Knot tests start from the request built here,
// which is valid as it stands, then change one thing and look the record up again. Two of them run
// this executable again as a child process, because a shifted clock or another hosts file has to
// apply to a whole process. The last tests put a silent socket or a small proxy in the server's
// place to reach timeouts, aborts, truncation and unsigned replies.
DnsUpdateRequest RequestFor(const KnotTestServer& knot, const std::string& name) {
    DnsUpdateRequest request;
    request.server = knot.server();
    request.zone = KnotTestServer::kZone;
    request.name = name;
    request.keyName = KnotTestServer::kUpdateKey;
    request.keySecret = knot.secret(KnotTestServer::kUpdateKey);
    return request;
}

// A cause must never hold the secret, whatever went wrong.
void ExpectNoSecret(const UploadResult& result, const DnsUpdateRequest& request) {
    EXPECT_EQ(result.cause.find(request.keySecret), std::string::npos) << result.cause;
    EXPECT_EQ(result.notice.find(request.keySecret), std::string::npos) << result.notice;
}

// ---- The settings taken apart, before anything is sent.

struct ServerRow {
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* server;
    const char* host;  // "" when refused
    int port;
};

class DnsServerSetting : public testing::TestWithParam<ServerRow> {};

TEST_P(DnsServerSetting, ReadsHostAndPort) {
    const ServerRow& row = GetParam();
    const DnsServerName parsed = ParseDnsServer(row.server);
    // An empty host marks a row that must be refused; its port of 0 is then a filler and is not
    // compared.
    if (std::string(row.host).empty()) {
        EXPECT_FALSE(parsed.problem.empty()) << row.server;
    } else {
        EXPECT_EQ(parsed.problem, "");
        EXPECT_EQ(parsed.host, row.host);
        EXPECT_EQ(parsed.port, row.port);
    }
}

// Without a port the result is 53. An IPv6 address needs brackets because its own colons would be
// confused with the one before a port: the bare 2001:db8::1 is refused, while [2001:db8::1]:5300
// splits into the address and 5300. The port rows sit just outside the valid range of 1 to 65535,
// at 0 and 65536.
INSTANTIATE_TEST_SUITE_P(
    Table, DnsServerSetting,
    testing::Values(ServerRow{"name", "ns.example.org", "ns.example.org", 53},
                    ServerRow{"name_port", "ns.example.org:5353", "ns.example.org", 5353},
                    ServerRow{"v4", "192.0.2.1", "192.0.2.1", 53},
                    ServerRow{"v4_port", "192.0.2.1:1053", "192.0.2.1", 1053},
                    ServerRow{"v6", "[2001:db8::1]", "2001:db8::1", 53},
                    ServerRow{"v6_port", "[2001:db8::1]:5300", "2001:db8::1", 5300},
                    ServerRow{"v6_bare", "2001:db8::1", "", 0},
                    ServerRow{"v6_unclosed", "[2001:db8::1", "", 0},
                    ServerRow{"v6_not_address", "[ns.example.org]", "", 0},
                    ServerRow{"port_zero", "ns.example.org:0", "", 0},
                    ServerRow{"port_big", "ns.example.org:65536", "", 0},
                    ServerRow{"port_letters", "ns.example.org:dns", "", 0},
                    ServerRow{"port_empty", "ns.example.org:", "", 0},
                    ServerRow{"blank", "ns example", "", 0},
                    ServerRow{"slash", "ns.example.org/x", "", 0}),
    [](const testing::TestParamInfo<ServerRow>& row) { return std::string(row.param.name); });

struct ProblemRow {
    const char* name;
    // A plain function pointer, so a row's lambda cannot capture anything; it gets the valid
    // request and spoils one part of it.
    void (*change)(DnsUpdateRequest&);
    const char* says;  // "" when the request is fine
};

class DnsUpdateSettingsProblem : public testing::TestWithParam<ProblemRow> {};

TEST_P(DnsUpdateSettingsProblem, SaysWhatToChange) {
    // This request has no problem of its own, as the row "fine" proves, so whatever a row reports
    // comes from that row's change.
    DnsUpdateRequest request;
    request.server = "192.0.2.1";
    request.zone = "example.org";
    request.name = "home.example.org";
    request.keyName = "update.key";
    request.keySecret = "c2IpckJ6DT4rIXPwDRI7UZT6";
    GetParam().change(request);
    const std::string problem = DnsUpdateProblem(request);
    if (std::string(GetParam().says).empty()) {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(GetParam().says), std::string::npos) << problem;
    }
    // Searching for an empty string succeeds at position 0, so without this guard the rows that
    // clear the secret would fail although nothing was revealed.
    if (!request.keySecret.empty()) {
        EXPECT_EQ(problem.find(request.keySecret), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DnsUpdateSettingsProblem,
    testing::Values(
        ProblemRow{"fine", [](DnsUpdateRequest&) {}, ""},
        ProblemRow{"fine_apex", [](DnsUpdateRequest& r) { r.name = "example.org."; }, ""},
        ProblemRow{"fine_sha512", [](DnsUpdateRequest& r) { r.keyAlgorithm = "HMAC-SHA512"; }, ""},
        ProblemRow{"fine_keyring",
                   [](DnsUpdateRequest& r) {
                       // The row no_secret clears the same field and is refused; here the keyring
                       // flag is what makes an empty secret acceptable.
                       r.keySecret.clear();
                       r.secretInKeyring = true;
                   },
                   ""},
        ProblemRow{"no_server", [](DnsUpdateRequest& r) { r.server.clear(); }, "the DNS server"},
        ProblemRow{"bad_server", [](DnsUpdateRequest& r) { r.server = "2001:db8::1"; }, "brackets"},
        ProblemRow{"no_zone", [](DnsUpdateRequest& r) { r.zone.clear(); }, "the zone"},
        ProblemRow{"no_name", [](DnsUpdateRequest& r) { r.name.clear(); }, "the name"},
        ProblemRow{"name_outside", [](DnsUpdateRequest& r) { r.name = "home.example.net"; },
                   "is not in the zone"},
        ProblemRow{"name_only_label", [](DnsUpdateRequest& r) { r.name = "home"; },
                   "is not in the zone"},
        ProblemRow{"no_key", [](DnsUpdateRequest& r) { r.keyName.clear(); }, "the key name"},
        ProblemRow{"md5", [](DnsUpdateRequest& r) { r.keyAlgorithm = "hmac-md5"; },
                   "hmac-sha256, hmac-sha512 and hmac-sha1"},
        ProblemRow{"no_secret", [](DnsUpdateRequest& r) { r.keySecret.clear(); }, "the key secret"},
        ProblemRow{"secret_not_base64", [](DnsUpdateRequest& r) { r.keySecret = "not base64!"; },
                   "not base64"},
        ProblemRow{"secret_bad_padding", [](DnsUpdateRequest& r) { r.keySecret = "ab=c"; },
                   "not base64"}),
    [](const testing::TestParamInfo<ProblemRow>& row) { return std::string(row.param.name); });

// ---- Causes from each reply code: what to fix, by the setting's name.

struct CauseRow {
    const char* name;
    // In order: the reply code, the TSIG error, whether the reply was signed, and the clock
    // difference in seconds. {9, 18, true, 7200} is NOTAUTH with BADTIME and a clock 7200 s ahead;
    // -400 reads as 400 s behind.
    DnsReplyReport reply;
    // True words the cause for a settings check instead of an update. The same REFUSED reply
    // points at the name home.example.org for an update but at the zone example.org for a check,
    // which touches no name.
    bool check;
    const char* says;
    const char* fix;
};

class DnsReplyCauses : public testing::TestWithParam<CauseRow> {};

TEST_P(DnsReplyCauses, NameTheCodeAndTheFix) {
    DnsUpdateRequest request;
    request.server = "ns.example.org";
    request.zone = "example.org";
    request.name = "home.example.org";
    request.keyName = "update.key";
    request.keySecret = "c2IpckJ6DT4rIXPwDRI7UZT6";
    // Code 9 alone is reported as NOTAUTH, but with a TSIG error of 16, 17 or 18 the cause must
    // name that more precise error, since each one calls for a different setting to be corrected.
    const std::string cause = DnsReplyCause(request, GetParam().check, GetParam().reply);
    EXPECT_NE(cause.find(GetParam().says), std::string::npos) << cause;
    EXPECT_NE(cause.find(GetParam().fix), std::string::npos) << cause;
    EXPECT_EQ(cause.find(request.keySecret), std::string::npos);
    // The server is expected in quotes in every cause, whichever row is running.
    EXPECT_NE(cause.find("\"ns.example.org\""), std::string::npos) << cause;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DnsReplyCauses,
    testing::Values(
        CauseRow{"refused", {5, 0, true, 0}, false, "REFUSED", "\"home.example.org\""},
        CauseRow{"refused_check", {5, 0, true, 0}, true, "REFUSED", "zone \"example.org\""},
        CauseRow{"notauth", {9, 0, true, 0}, false, "NOTAUTH", "Check the zone"},
        CauseRow{"badsig", {9, 16, false, 0}, false, "BADSIG", "the key secret"},
        CauseRow{"badkey", {9, 17, false, 0}, false, "BADKEY", "the key name"},
        CauseRow{"badkey_names_the_name",
                 {9, 17, false, 0},
                 false,
                 "BADKEY",
                 "update \"home.example.org\""},
        CauseRow{
            "badtime_ahead", {9, 18, true, 7200}, false, "BADTIME", "7200 s ahead of the server's"},
        CauseRow{"badtime_behind", {9, 18, true, -400}, false, "BADTIME", "400 s behind"},
        CauseRow{"notzone", {10, 0, true, 0}, false, "NOTZONE", "the name"},
        CauseRow{"servfail", {2, 0, true, 0}, false, "SERVFAIL", "server's log"},
        CauseRow{"unsigned_noerror", {0, 0, false, 0}, false, "not signed", "this key"}),
    [](const testing::TestParamInfo<CauseRow>& row) { return std::string(row.param.name); });

// ---- Against Knot DNS.

class DnsUpdateKnot : public testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so every test gets its own server and
    // no record is left over from the one before.
    KnotTestServer knot;
};

TEST_F(DnsUpdateKnot, PublishesTheAddressAsTheOnlyRecordOfItsFamily) {
    DnsUpdateRequest request = RequestFor(knot, "home.example.org");
    request.ttl = 120;
    UploadResult first = PublishDnsAddress(request, "192.0.2.7");
    ASSERT_TRUE(first.ok) << first.cause << "\n" << knot.log();
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"192.0.2.7"});
    EXPECT_EQ(knot.ttl("home.example.org", "A"), 120);

    UploadResult second = PublishDnsAddress(request, "198.51.100.9");
    ASSERT_TRUE(second.ok) << second.cause;
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"198.51.100.9"});

    // The AAAA set is its own: setting it leaves the A record alone.
    UploadResult v6 = PublishDnsAddress(request, "2001:db8::42");
    ASSERT_TRUE(v6.ok) << v6.cause;
    EXPECT_EQ(knot.lookUp("home.example.org", "AAAA"), std::vector<std::string>{"2001:db8::42"});
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"198.51.100.9"});
    // A second IPv6 address shows that replacement works for the AAAA set too, not just for A.
    UploadResult v6again = PublishDnsAddress(request, "2001:db8::43");
    ASSERT_TRUE(v6again.ok) << v6again.cause;
    EXPECT_EQ(knot.lookUp("home.example.org", "AAAA"), std::vector<std::string>{"2001:db8::43"});
}

TEST_F(DnsUpdateKnot, EveryAlgorithmAndAServerOverIpv6) {
    // The server over IPv6 and its default TTL.
    DnsUpdateRequest request = RequestFor(knot, "v6.example.org");
    // The brackets keep the address apart from the port. The ttl field is left alone, so the 60
    // looked up below is the request's default as stored by the server.
    request.server = "[::1]:" + std::to_string(knot.port());
    UploadResult result = PublishDnsAddress(request, "203.0.113.5");
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(knot.lookUp("v6.example.org", "A"), std::vector<std::string>{"203.0.113.5"});
    EXPECT_EQ(knot.ttl("v6.example.org", "A"), 60);
    // A server written as a name.
    request.server = "localhost:" + std::to_string(knot.port());
    result = PublishDnsAddress(request, "203.0.113.6");
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(knot.lookUp("v6.example.org", "A"), std::vector<std::string>{"203.0.113.6"});
}

TEST_F(DnsUpdateKnot, CheckProvesTheKeyAndChangesNothing) {
    DnsUpdateRequest request = RequestFor(knot, "home.example.org");
    const UploadResult check = CheckDnsUpdate(request);
    EXPECT_TRUE(check.ok) << check.cause;
    // The check must leave no trace: the name it was given still has no address, while the zone
    // still answers with its one SOA record.
    EXPECT_TRUE(knot.lookUp("home.example.org", "A").empty());
    EXPECT_EQ(knot.lookUp("example.org", "SOA").size(), 1U);

    // The key name stays the update key's, so the server knows the key but cannot verify the
    // signature. That gives BADSIG; an unknown key name would give BADKEY.
    request.keySecret = knot.secret(KnotTestServer::kLimitedKey);  // another key's secret
    const UploadResult wrong = CheckDnsUpdate(request);
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.cause.find("BADSIG"), std::string::npos) << wrong.cause;
    ExpectNoSecret(wrong, request);
}

struct KnotFaultRow {
    const char* name;
    // The server is passed in as well because some rows need the secret of another of its keys,
    // which exists once that server has been made.
    void (*change)(DnsUpdateRequest&, const KnotTestServer&);
    const char* says;
};

class DnsUpdateKnotFault : public testing::TestWithParam<KnotFaultRow> {};

TEST_P(DnsUpdateKnotFault, FailsWithWhatToFixAndChangesNothing) {
    // This class does not derive from DnsUpdateKnot, so each row starts its own server here,
    // before the row's change can ask it for a secret.
    KnotTestServer knot;
    DnsUpdateRequest request = RequestFor(knot, "home.example.org");
    GetParam().change(request, knot);
    const UploadResult result = PublishDnsAddress(request, "192.0.2.99");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.cause.find(GetParam().says), std::string::npos) << result.cause << "\n"
                                                                     << knot.log();
    ExpectNoSecret(result, request);
    // The secret must stay out of the server's log as well as out of the result.
    EXPECT_EQ(knot.log().find(request.keySecret), std::string::npos);
    // Uses the name after the row's change, so wrong_zone looks up home.example.net. The row
    // nobody_listens redirects only the request, so this look-up still reaches the running server.
    EXPECT_TRUE(knot.lookUp(request.name, "A").empty());
    // The same settings' check fails too (a name the key may not update is
    // the one fault the check cannot see: it changes no name).
    if (std::string(GetParam().name) != "name_not_allowed") {
        // Expects the same text as the publish above, so a fault found by the check reads like the
        // one an update would report.
        const UploadResult check = CheckDnsUpdate(request);
        EXPECT_FALSE(check.ok);
        EXPECT_NE(check.cause.find(GetParam().says), std::string::npos) << check.cause;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DnsUpdateKnotFault,
    testing::Values(KnotFaultRow{"wrong_secret",
                                 [](DnsUpdateRequest& r, const KnotTestServer& k) {
                                     // A secret that is valid base64 and belongs to a real key,
                                     // just not to the key named in the request, so the fault
                                     // shows up in the server's answer and not in the settings
                                     // check.
                                     r.keySecret = k.secret(KnotTestServer::kLimitedKey);
                                 },
                                 "BADSIG"},
                    KnotFaultRow{
                        "wrong_key_name",
                        [](DnsUpdateRequest& r, const KnotTestServer&) { r.keyName = "other.key"; },
                        "BADKEY"},
                    KnotFaultRow{"wrong_algorithm",
                                 [](DnsUpdateRequest& r, const KnotTestServer&) {
                                     // The expected text is the common start of BADKEY and BADSIG,
                                     // so either error satisfies this row.
                                     r.keyAlgorithm = "hmac-sha512";
                                 },
                                 "BAD"},
                    KnotFaultRow{"wrong_zone",
                                 [](DnsUpdateRequest& r, const KnotTestServer&) {
                                     // The zone and the name change together: home.example.org
                                     // under example.net would be reported as not in the zone, and
                                     // the server's NOTAUTH would not be what is tested.
                                     r.zone = "example.net";
                                     r.name = "home.example.net";
                                 },
                                 "NOTAUTH"},
                    KnotFaultRow{"name_not_allowed",
                                 [](DnsUpdateRequest& r, const KnotTestServer& k) {
                                     // Key name and secret match here, so the signature is good
                                     // and the refusal is about what the key may update.
                                     // TheLimitedKeyUpdatesItsOwnName is the counterpart that
                                     // succeeds with the same key.
                                     r.keyName = KnotTestServer::kLimitedKey;
                                     r.keySecret = k.secret(KnotTestServer::kLimitedKey);
                                 },
                                 "let that key update \"home.example.org\""},
                    KnotFaultRow{"nobody_listens",
                                 [](DnsUpdateRequest& r, const KnotTestServer&) {
                                     // The lower-case text expected for this row is the refused
                                     // connection, not the REFUSED reply code. SilentServer covers
                                     // the other case, where the port is open but no reply comes.
                                     r.server = "127.0.0.1:" + std::to_string(FreeDnsPort());
                                 },
                                 "refused"}),
    [](const testing::TestParamInfo<KnotFaultRow>& row) { return std::string(row.param.name); });

TEST_F(DnsUpdateKnot, TheLimitedKeyUpdatesItsOwnName) {
    DnsUpdateRequest request = RequestFor(knot, KnotTestServer::kLimitedName);
    request.keyName = KnotTestServer::kLimitedKey;
    request.keySecret = knot.secret(KnotTestServer::kLimitedKey);
    const UploadResult result = PublishDnsAddress(request, "192.0.2.8");
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(knot.lookUp(KnotTestServer::kLimitedName, "A"),
              std::vector<std::string>{"192.0.2.8"});
}

// A keyring of the test's own: one secret, for one server and key name.
struct FakeKeyring {
    // The backend's functions receive no object, so what they compare and return has to be static.
    // The values stay until they are set again, so a test fills in all three before it publishes.
    static inline std::string server;
    static inline std::string login;
    static inline std::string secret;
    static inline KeyringUnlock unlockAsked = KeyringUnlock::Never;
    static KeyringOutcome Lookup(const std::string& s, const std::string& l, KeyringUnlock unlock,
                                 SecretText& found) {
        // Noted before the comparison, so the requested unlock mode is recorded for a failed
        // look-up too.
        unlockAsked = unlock;
        // Server and login must both match exactly. On a mismatch found is left untouched and the
        // status alone tells the caller that there is no secret.
        if (s != server || l != login) {
            return KeyringOutcome{KeyringStatus::NotFound, "not there"};
        }
        found = SecretText(secret);
        return KeyringOutcome{KeyringStatus::Done, {}};
    }
    static const KeyringBackend* Source(std::string*) {
        // Static, so the pointer returned stays valid after the call. The first and third
        // functions report failure, which leaves Lookup as the one that can succeed.
        static const KeyringBackend backend{
            [](const std::string&, const std::string&, std::string_view, KeyringUnlock) {
                return KeyringOutcome{KeyringStatus::Failed, "read-only"};
            },
            Lookup,
            [](const std::string&, const std::string&) {
                return KeyringOutcome{KeyringStatus::Failed, "read-only"};
            },
            [](std::chrono::milliseconds) { return true; }};
        return &backend;
    }
};

TEST_F(DnsUpdateKnot, TheSecretComesFromTheKeyringUnderItsOwnServerName) {
    SetKeyringBackendSource(FakeKeyring::Source);
    DnsUpdateRequest request = RequestFor(knot, "keyring.example.org");
    // The entry's server name is the request's server, port included, with "dns:" in front; the
    // login is the key name. The secret is copied to the fake before the request's own is cleared,
    // otherwise both would be empty.
    FakeKeyring::server = "dns:" + request.server;
    FakeKeyring::login = request.keyName;
    FakeKeyring::secret = request.keySecret;
    request.keySecret.clear();
    request.secretInKeyring = true;
    request.keyringUnlock = KeyringUnlock::Prompt;
    const UploadResult result = PublishDnsAddress(request, "192.0.2.60");
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(FakeKeyring::unlockAsked, KeyringUnlock::Prompt);
    EXPECT_EQ(knot.lookUp("keyring.example.org", "A"), std::vector<std::string>{"192.0.2.60"});

    // An FTP password kept for the same host and login is not the secret.
    FakeKeyring::server = request.server;
    const UploadResult missing = PublishDnsAddress(request, "192.0.2.61");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.cause.find("The keyring holds no key secret for update.key@dns:127.0.0.1:"),
              std::string::npos)
        << missing.cause;
    EXPECT_EQ(knot.lookUp("keyring.example.org", "A"), std::vector<std::string>{"192.0.2.60"});
}

// The child half of the tests below that need a process of their own (a
// clock moved by libfaketime, a hosts file of its own): when a test starts
// this executable with the request in its environment (never on a command
// line), it publishes, prints the cause and ends before any test.
[[maybe_unused]] const bool kPublishingChild = [] {
    const char* server = std::getenv("QUORVEL_DNS_CHILD_SERVER");
    const char* secret = std::getenv("QUORVEL_DNS_CHILD_SECRET");
    const char* name = std::getenv("QUORVEL_DNS_CHILD_NAME");
    // All three variables are needed. An ordinary test run lacks them, returns false here and
    // carries on to the tests.
    if (server == nullptr || secret == nullptr || name == nullptr) {
        return false;
    }
    DnsUpdateRequest request;
    request.server = server;
    request.zone = KnotTestServer::kZone;
    request.name = name;
    request.keyName = KnotTestServer::kUpdateKey;
    request.keySecret = secret;
    const UploadResult result = PublishDnsAddress(request, "192.0.2.77");
    // The parent tests read this line: success prints as OK CAUSE[], and a failure has its cause
    // between the brackets.
    std::printf("%s CAUSE[%s]\n", result.ok ? "OK" : "FAILED", result.cause.c_str());
    // std::_Exit does not flush stdio buffers, so without this the line could be lost when stdout
    // is a pipe.
    std::fflush(stdout);
    // The status is 0 even when publishing failed: it tells the parent that the child got this
    // far, and the printed line tells how it went. Leaving here also keeps the child from running
    // the tests and starting children of its own.
    std::_Exit(0);
}();

// This test executable's own path.
std::string SelfPath() {
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure gives an empty path.
    std::array<char, 4096> self{};
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    return n > 0 ? std::string(self.data(), static_cast<std::size_t>(n)) : std::string();
}

TEST_F(DnsUpdateKnot, ClockOffByTwoHoursIsBadTime) {
    // libfaketime preloaded itself: the faketime wrapper keeps shared memory
    // of its own, which a wrapper killed elsewhere leaves behind.
    std::string library;
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"}) {
        // Takes the first path that can be read. If none can, the assertion below stops the test,
        // as the child would otherwise run with the right time.
        if (::access(path, R_OK) == 0) {
            library = path;
            break;
        }
    }
    ASSERT_FALSE(library.empty()) << "libfaketime is not installed (Debian: faketime)";
    int status = 0;
    // Only the child's clock is moved, so its signature is stamped two hours ahead of what the
    // server reads. The monotonic clock is left real, so time limits measured with it are not
    // disturbed.
    const std::string output = RunCapture(
        {SelfPath()},
        {"LD_PRELOAD=" + library, "FAKETIME=+2h", "FAKETIME_DONT_FAKE_MONOTONIC=1",
         "QUORVEL_DNS_CHILD_SERVER=" + knot.server(), "QUORVEL_DNS_CHILD_NAME=home.example.org",
         "QUORVEL_DNS_CHILD_SECRET=" + knot.secret(KnotTestServer::kUpdateKey)},
        20s, &status, true);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("BADTIME"), std::string::npos) << output;
    // The difference, near 7200 s whatever the second the server read.
    const std::size_t at = output.find("clock is ");
    ASSERT_NE(at, std::string::npos) << output;
    // "clock is " has 9 characters, so the number starts at + 9 and strtol stops at the space
    // after it. The limits allow 30 s either way around 7200.
    const long ahead = std::strtol(output.c_str() + at + 9, nullptr, 10);
    EXPECT_GE(ahead, 7170) << output;
    EXPECT_LE(ahead, 7230) << output;
    EXPECT_NE(output.find(" s ahead of the server's"), std::string::npos) << output;
    EXPECT_EQ(output.find(knot.secret(KnotTestServer::kUpdateKey)), std::string::npos);
    EXPECT_TRUE(knot.lookUp("home.example.org", "A").empty());
}

TEST_F(DnsUpdateKnot, AServerNameThatResolvesToIpv6) {
    // The name is the test's own: a hosts file mounted over /etc/hosts in a
    // mount namespace of the child's (root), so no real look-up is made.
    TempDir dir;
    WriteFileBytes(dir.file("hosts"), "::1 dns-v6.test\n");
    int status = 0;
    // The words after the script become its $0 and $1: the hosts file and this executable. &&
    // keeps the child from running if the mount fails, and exec makes the child's exit status the
    // one reported. The secret travels in the environment, not in the arguments.
    const std::string output =
        RunCapture({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "mount --bind \"$0\" /etc/hosts && exec \"$1\"", dir.file("hosts"), SelfPath()},
                   {"QUORVEL_DNS_CHILD_SERVER=dns-v6.test:" + std::to_string(knot.port()),
                    "QUORVEL_DNS_CHILD_SECRET=" + knot.secret(KnotTestServer::kUpdateKey),
                    "QUORVEL_DNS_CHILD_NAME=v6server.example.org"},
                   20s, &status, true);
    ASSERT_EQ(status, 0) << "a mount namespace is needed (run as root): " << output;
    // The empty brackets require success with no cause at all. The address looked up next is the
    // fixed one the child publishes.
    EXPECT_NE(output.find("OK CAUSE[]"), std::string::npos) << output;
    EXPECT_EQ(knot.lookUp("v6server.example.org", "A"), std::vector<std::string>{"192.0.2.77"});
}

// ---- Servers of the test's own.

// A UDP socket on loopback that takes datagrams and never answers.
struct SilentServer {
    // Opened by the member initialiser, so the descriptor is ready when the constructor body binds
    // it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    SilentServer() {
        // The port is left at 0, which lets the kernel pick a free one; getsockname then reads
        // back which it was. Because the socket is bound, datagrams are accepted and the sender
        // gets no port-unreachable error, just silence.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t length = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
};

TEST(DnsUpdateSilent, NoAnswerIsBoundedAndSaysSo) {
    SilentServer silent;
    DnsUpdateRequest request;
    request.server = "127.0.0.1:" + std::to_string(silent.port);
    request.zone = "example.org";
    request.name = "home.example.org";
    request.keyName = "update.key";
    request.keySecret = "c2IpckJ6DT4rIXPwDRI7UZT6";
    // A short bound keeps the test quick and appears in the cause as 0.3 s. The elapsed time must
    // reach it, which shows that the wait took place, and stay under 2 s.
    request.attemptBound = 300ms;
    const auto start = Clock::now();
    const UploadResult result = PublishDnsAddress(request, "192.0.2.1");
    const auto took = Clock::now() - start;
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.cause.find("No answer from the DNS server at 127.0.0.1:"), std::string::npos)
        << result.cause;
    EXPECT_NE(result.cause.find("within 0.3 s"), std::string::npos) << result.cause;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
}

TEST(DnsUpdateSilent, TheAbortSwitchEndsTheWait) {
    SilentServer silent;
    DnsUpdateRequest request;
    request.server = "127.0.0.1:" + std::to_string(silent.port);
    request.zone = "example.org";
    request.name = "home.example.org";
    request.keyName = "update.key";
    request.keySecret = "c2IpckJ6DT4rIXPwDRI7UZT6";
    // The attempt bound keeps its default in this test, so it is the abort that has to end the
    // wait.
    TransferAbort abort;
    UploadResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The scope is opened on the thread that publishes, while abort() is called from the
        // test's thread.
        TransferAbortScope scope(abort);
        result = PublishDnsAddress(request, "192.0.2.1");
        done = true;
    });
    // Thrown once the update is out, waiting for the reply.
    pollfd sent{silent.fd, POLLIN, 0};
    // Waits up to 2 s for the update to reach the socket, without reading it. This is an EXPECT
    // and not an ASSERT because returning early would destroy a joinable thread, which ends the
    // process; the abort and the join must run either way.
    EXPECT_EQ(::poll(&sent, 1, 2000), 1);
    const auto thrown = Clock::now();
    abort.abort();
    // The worker writes result without a lock, so it may be read only after this join.
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_LT(Clock::now() - thrown, 500ms);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.cause.find("Stopped"), std::string::npos) << result.cause;
}

// A UDP responder that answers every query with only its header: TC set
// (Truncate), or NOERROR without any signature (Forge). It passes TCP
// connections on to Knot's port.
class TruncatingProxy {
  public:
    enum class Mode { Truncate, Forge };
    explicit TruncatingProxy(int knotPort, Mode mode = Mode::Truncate)
        : knotPort_(knotPort), mode_(mode) {
        // One port number serves both sockets, because a client that gets a truncated UDP reply
        // tries TCP at the same address and port.
        port_ = FreeDnsPort();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port_));
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::listen(tcp_, 4) != 0) {
            throw std::runtime_error("proxy bind failed");
        }
        // Started last, when both sockets are bound and the TCP one is listening, so serve() finds
        // them ready.
        thread_ = std::thread([this] { serve(); });
    }
    ~TruncatingProxy() {
        // The order matters: serve() sees the flag after a poll of at most 50 ms, the join waits
        // for it to leave, and only then are the descriptors it uses closed.
        stop_ = true;
        thread_.join();
        ::close(udp_);
        ::close(tcp_);
    }
    TruncatingProxy(const TruncatingProxy&) = delete;
    TruncatingProxy& operator=(const TruncatingProxy&) = delete;
    int port() const { return port_; }
    // Counts the header-only UDP answers in either mode, so the Forge test reads it too.
    int truncated() const { return truncated_; }
    int relayed() const { return relayed_; }

  private:
    void serve() {
        while (!stop_) {
            std::array<pollfd, 2> p{pollfd{udp_, POLLIN, 0}, pollfd{tcp_, POLLIN, 0}};
            // Nothing arrived within 50 ms, or poll failed; going round again lets the loop notice
            // stop_.
            if (::poll(p.data(), p.size(), 50) <= 0) {
                continue;
            }
            if ((p[0].revents & POLLIN) != 0) {
                std::array<unsigned char, 65535> query{};
                sockaddr_storage from{};
                socklen_t length = sizeof(from);
                const ssize_t n = ::recvfrom(udp_, query.data(), query.size(), 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                // A DNS header is 12 bytes; a shorter datagram has no complete header to answer
                // with and is dropped.
                if (n >= 12) {
                    std::array<unsigned char, 12> header{};
                    // Starting from the query's header keeps its ID in the first two bytes, by
                    // which the client matches a reply to its request.
                    std::copy(query.begin(), query.begin() + 12, header.begin());
                    // The OR keeps the opcode. An update's opcode 5 makes this byte 0x28, so the
                    // reply has 0xAA when truncating (QR and TC set) and 0xA8 when forging (QR
                    // alone).
                    header[2] |= mode_ == Mode::Truncate ? 0x82 : 0x80;  // QR, TC
                    header[3] = 0;                                       // NOERROR
                    // Bytes 4 to 11 are the four section counts. They must be zero because no
                    // section follows the header.
                    for (int i = 4; i < 12; ++i) {
                        header[static_cast<std::size_t>(i)] = 0;
                    }
                    ::sendto(udp_, header.data(), header.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), length);
                    ++truncated_;
                }
            }
            if ((p[1].revents & POLLIN) != 0) {
                // Runs on this same thread, so UDP queries wait until the connection is finished.
                relay(::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC));
            }
        }
    }
    // Passes bytes both ways until either side closes.
    void relay(int client) {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(knotPort_));
        // If Knot cannot be reached, both sockets are closed below without relaying, and relayed_
        // stays as it was.
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
            ++relayed_;
            // Ends a connection that neither side closes, so the proxy's thread cannot be held for
            // much more than 5 s; stop_ ends it sooner.
            const auto deadline = Clock::now() + 5s;
            bool open = true;
            while (open && !stop_ && Clock::now() < deadline) {
                std::array<pollfd, 2> p{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
                if (::poll(p.data(), p.size(), 50) <= 0) {
                    continue;
                }
                for (std::size_t i = 0; i < 2; ++i) {
                    // A hang-up is read as well, so that the read below returns 0 and ends the
                    // loop.
                    if ((p[i].revents & (POLLIN | POLLHUP)) == 0) {
                        continue;
                    }
                    std::array<char, 4096> bytes{};
                    // Index 0 is the client and 1 is Knot, and what is read from one is sent to
                    // the other. End of input or an error on either side ends both directions.
                    const ssize_t n = ::read(p[i].fd, bytes.data(), bytes.size());
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    ::send(i == 0 ? server : client, bytes.data(), static_cast<std::size_t>(n),
                           MSG_NOSIGNAL);
                }
            }
        }
        ::close(server);
        ::close(client);
    }
    int knotPort_;
    Mode mode_;
    int port_ = 0;
    int udp_ = -1;
    int tcp_ = -1;
    // This flag and the two counters are shared between the serving thread and the test's thread,
    // hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> truncated_{0};
    std::atomic<int> relayed_{0};
    std::thread thread_;
};

TEST_F(DnsUpdateKnot, ATruncatedReplyGoesAgainOverTcp) {
    TruncatingProxy proxy(knot.port());
    DnsUpdateRequest request = RequestFor(knot, "tcp.example.org");
    request.server = "127.0.0.1:" + std::to_string(proxy.port());
    const UploadResult result = PublishDnsAddress(request, "192.0.2.55");
    ASSERT_TRUE(result.ok) << result.cause;
    // One UDP answer and one TCP connection: the client switched at the first truncated reply. The
    // proxy does not pass UDP on to Knot, so the record found below must have come over TCP.
    EXPECT_EQ(proxy.truncated(), 1);
    EXPECT_EQ(proxy.relayed(), 1);
    EXPECT_EQ(knot.lookUp("tcp.example.org", "A"), std::vector<std::string>{"192.0.2.55"});
}

TEST_F(DnsUpdateKnot, AnUnsignedSuccessIsNotTrusted) {
    // The forged reply carries the right ID and says NOERROR but has no signature, so accepting it
    // would report an address as published that Knot was never sent.
    TruncatingProxy forger(knot.port(), TruncatingProxy::Mode::Forge);
    DnsUpdateRequest request = RequestFor(knot, "home.example.org");
    request.server = "127.0.0.1:" + std::to_string(forger.port());
    const UploadResult result = PublishDnsAddress(request, "192.0.2.56");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.cause.find("is not signed with the key \"update.key\""), std::string::npos)
        << result.cause;
    // A single answer was given, so the unsigned reply ended the attempt and the update was not
    // sent over UDP again.
    EXPECT_EQ(forger.truncated(), 1);
}

}  // namespace
