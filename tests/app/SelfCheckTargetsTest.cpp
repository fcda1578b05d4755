// SPDX-License-Identifier: GPL-3.0-or-later
// --check says one line per publication target, each from the target's own
// check: the FTP file's log-in, then the DNS update's and the dyndns2
// server's, with the texts they always had.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/PublicationTargets.h"
#include "app/ServiceModes.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

const std::string kFtp =
    "[HTTP]\r\nRemote file=http://127.0.0.1:8080/ip\r\n[FTP]\r\nDomain Name=127.0.0.1:2121\r\n"
    "Login=webuser\r\nPassword=pw\r\nFTP directory=/www\r\n";
// Neither can be asked: the DNS key has no secret, the dyndns2 account no
// password. Their checks say so without sending anything.
const std::string kDnsUpdate =
    "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\n"
    "Key name=home-key\r\n";
const std::string kDyndns2 =
    "[Dyndns2]\r\nServer=https://members.example\r\nHostname=home.example.org\r\nLogin=me\r\n";

TEST(SelfCheckTargets, EachTargetHasItsLineInTheListsOrder) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kFtp + kDnsUpdate + kDyndns2);
    FakeInternet internet;
    internet.fetches = {FetchResult{true, "203.0.113.7", {}}};
    internet.loginChecks = {UploadResult{true, {}}};
    std::vector<std::string> lines;
    std::optional<bool> passed;
    RunSelfCheck(
        ProgramLocation{dir.path(), "quorvel"}, internet, internet,
        [&](const std::string& line) { lines.push_back(line); }, [&](bool ok) { passed = ok; },
        MakeAddressSource, &internet);
    internet.completeAll();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2],
              "FTP login and directory: ok - logged in to 127.0.0.1:2121 as webuser, changed to "
              "/www and listed it");
    EXPECT_EQ(lines[3], "DNS update: FAILED - The DNS update settings lack the key secret.");
    EXPECT_EQ(lines[4].rfind("dyndns2 server: FAILED - ", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("Password"), std::string::npos) << lines[4];
    EXPECT_EQ(passed, false);
}

// What a passed check's line says after the step, for each kind.
TEST(SelfCheckTargets, APassedCheckSaysWhatItProved) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kFtp + kDnsUpdate + kDyndns2);
    const ProgramLocation where{dir.path(), "quorvel"};
    FakeInternet internet;
    const Settings settings = ReadSettings(where);
    const PublicationTargets targets =
        BuildTargets(settings, where, KeyringUnlock::Never, TargetPorts{&internet, &internet});
    ASSERT_EQ(targets.size(), 3u);
    const struct {
        std::string step;
        UploadResult result;
        std::string passed;
    } rows[] = {
        {"FTP login and directory", UploadResult{true, {}, "the server cannot set file modes"},
         "logged in to 127.0.0.1:2121 as webuser, changed to /www and listed it; note: the "
         "server cannot set file modes"},
        {"DNS update", UploadResult{true, {}},
         "192.0.2.53 takes updates of example.org signed with the key home-key"},
        {"dyndns2 server", UploadResult{true, {}},
         "https://members.example answers over verified TLS; the log-in is proved only by the "
         "first update"},
    };
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(rows[i].step);
        EXPECT_TRUE(targets[i]->checks());
        EXPECT_EQ(targets[i]->checkStep(), rows[i].step);
        EXPECT_EQ(targets[i]->checkPassed(rows[i].result), rows[i].passed);
    }
}

}  // namespace
