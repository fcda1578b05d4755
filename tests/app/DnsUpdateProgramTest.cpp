// SPDX-License-Identifier: GPL-3.0-or-later
// The real program publishing to a real Knot DNS on loopback beside the FTP
// file: --once sets the record the check page's answer gives, a failed update
// is owed and made at the next run, and --check says the DNS update's
// verdict. The secret never reaches standard output or error.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/KnotServer.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 20s;  // far above any run here; only a hang reaches it

class DnsUpdateProgramTest : public testing::Test {
  protected:
    HttpTestServer page;
    FtpTestServer ftp;
    KnotTestServer knot;
    ProgramProcess program;

    void WriteSettings(const std::string& secret, const std::string& family = "IPv4",
                       bool withFtp = true) {
        WriteFileBytes(
            program.file("quorvel.cfg"),
            "[HTTP]\r\nRemote file=" + page.url("/") + "\r\nAddress family=" + family +
                (withFtp ? "\r\n[FTP]\r\nDomain Name=" + ftp.host() + "\r\nLogin=" + ftp.user() +
                               "\r\nPassword=" + ftp.password() + "\r\nFTP directory=/"
                         : std::string()) +
                "\r\n[DNS update]\r\nServer=" + knot.server() +
                "\r\nZone=example.org\r\nName=home.example.org\r\nTTL=90\r\n"
                "Key name=update.key\r\nKey secret=" +
                secret + "\r\n[Settings]\r\nTTimer= 10\r\n");
    }
    std::string Secret() const { return knot.secret(KnotTestServer::kUpdateKey); }
    void ExpectSecretUnsaid() const {
        EXPECT_EQ(program.output().find(Secret()), std::string::npos);
    }
};

TEST_F(DnsUpdateProgramTest, OncePublishesTheRecordBesideTheFile) {
    page.setRootBody("203.0.113.7");
    WriteSettings(Secret());
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.output();
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"203.0.113.7"});
    EXPECT_EQ(knot.ttl("home.example.org", "A"), 90);
    EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), "203.0.113.7\n");

    page.setRootBody("203.0.113.8");
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.output();
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"203.0.113.8"});
    ExpectSecretUnsaid();
}

// Without [FTP], the DNS update is the one place the address goes to.
TEST_F(DnsUpdateProgramTest, OnceAndCheckWithTheDnsUpdateAloneNeedNoFtpServer) {
    page.setRootBody("203.0.113.7");
    WriteSettings(Secret(), "IPv4", false);
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.output();
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"203.0.113.7"});
    EXPECT_FALSE(FileExists(ftp.home() + "/IP_Actu.php")) << program.output();

    EXPECT_EQ(program.run({"--check"}, kBound), 0) << program.output();
    EXPECT_NE(program.standardOutput().find("DNS update: ok - 127.0.0.1:"), std::string::npos)
        << program.output();
    EXPECT_EQ(program.standardOutput().find("FTP"), std::string::npos) << program.output();
    ExpectSecretUnsaid();
}

TEST_F(DnsUpdateProgramTest, AFailedUpdateIsOwedAndMadeAtTheNextRun) {
    page.setRootBody("203.0.113.9");
    WriteSettings(knot.secret(KnotTestServer::kLimitedKey));  // not this key's secret
    EXPECT_NE(program.run({"--once"}, kBound), 0) << program.output();
    EXPECT_NE(program.standardError().find("BADSIG"), std::string::npos) << program.output();
    EXPECT_TRUE(knot.lookUp("home.example.org", "A").empty());
    // The file went; the record is owed, and made once the secret is right.
    EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), "203.0.113.9\n");
    WriteSettings(Secret());
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.output();
    EXPECT_EQ(knot.lookUp("home.example.org", "A"), std::vector<std::string>{"203.0.113.9"});
    ExpectSecretUnsaid();
}

TEST_F(DnsUpdateProgramTest, CheckSaysTheDnsUpdatesVerdict) {
    page.setRootBody("203.0.113.7");
    WriteSettings(Secret());
    EXPECT_EQ(program.run({"--check"}, kBound), 0) << program.output();
    EXPECT_NE(program.standardOutput().find("DNS update: ok - 127.0.0.1:"), std::string::npos)
        << program.output();
    WriteSettings(knot.secret(KnotTestServer::kLimitedKey));
    EXPECT_EQ(program.run({"--check"}, kBound), 1) << program.output();
    EXPECT_NE(program.standardOutput().find("DNS update: FAILED - Signature refused"),
              std::string::npos)
        << program.output();
    EXPECT_TRUE(knot.lookUp("home.example.org", "A").empty());  // the check changes nothing
    ExpectSecretUnsaid();
}

}  // namespace
