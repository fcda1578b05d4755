// SPDX-License-Identifier: GPL-3.0-or-later
// The [DNS update] section read from the settings file's bytes.

#include "net/DnsUpdate.h"

#include <gtest/gtest.h>

namespace {

// Feeds settings text to ReadDnsUpdateSettings and passes the result to DnsUpdateRequestFrom, then
// checks the request or the problem that comes out. Section builds a complete [DNS update] section
// and puts a test's extra lines at its end, so a test states just what it adds. The secret below
// goes into that text, and the table test searches the problem for it on its passing rows as well
// as its failing ones.
const char* kSecret = "c2IpckJ6DT4rIXPwDRI7UZT6";

std::string Section(const std::string& extra) {
    return "[HTTP]\r\nRemote file=http://192.0.2.1/\r\n[DNS "
           "update]\r\nServer=[2001:db8::53]:5353\r\n"
           "Zone=example.org\r\nName=home.example.org\r\nKey name=home-key\r\n"
           "Key secret=" +
           std::string(kSecret) + "\r\n" + extra;
}

TEST(DnsUpdateSettingsRead, DefaultsFillWhatTheSectionLeavesOut) {
    const DnsUpdateSettings settings = ReadDnsUpdateSettings(Section(""));
    EXPECT_TRUE(settings.configured());
    const DnsUpdateRequestOutcome made = DnsUpdateRequestFrom(settings);
    EXPECT_EQ(made.problem, "");
    EXPECT_EQ(made.request.server, "[2001:db8::53]:5353");
    EXPECT_EQ(made.request.zone, "example.org");
    EXPECT_EQ(made.request.name, "home.example.org");
    EXPECT_EQ(made.request.keyName, "home-key");
    EXPECT_EQ(made.request.keySecret, kSecret);
    EXPECT_EQ(made.request.ttl, 60U);
    EXPECT_EQ(made.request.keyAlgorithm, "hmac-sha256");
    EXPECT_FALSE(made.request.secretInKeyring);
}

TEST(DnsUpdateSettingsRead, NoSectionAsksForNothing) {
    EXPECT_FALSE(ReadDnsUpdateSettings("[FTP]\r\nDomain Name=ftp.example.org\r\n").configured());
}

// Section still writes a Key secret line here, so the empty keySecret shows that Keyring=Vrai
// overrides it. The request then carries the flag and the caller's unlock mode instead of a
// secret.
TEST(DnsUpdateSettingsRead, TheKeyringLeavesTheFilesSecretUnread) {
    const DnsUpdateSettings settings = ReadDnsUpdateSettings(Section("Keyring=Vrai\r\n"));
    EXPECT_EQ(settings.keySecret, "");
    const DnsUpdateRequestOutcome made = DnsUpdateRequestFrom(settings, KeyringUnlock::Prompt);
    EXPECT_EQ(made.problem, "");
    EXPECT_TRUE(made.request.secretInKeyring);
    EXPECT_EQ(made.request.keyringUnlock, KeyringUnlock::Prompt);
}

// An empty says selects the success branch, where ttl is compared; on the refused rows ttl is a
// filler. The sha512 row expects 60, the default, because it gives no TTL line, while ttl_zero
// shows that a written 0 is kept.
struct TtlRow {
    const char* name;
    const char* extra;
    unsigned ttl;      // when fine
    const char* says;  // "" when fine
};

class DnsUpdateSettingsValues : public testing::TestWithParam<TtlRow> {};

TEST_P(DnsUpdateSettingsValues, TakenOrRefusedWithWhatToChange) {
    const DnsUpdateRequestOutcome made =
        DnsUpdateRequestFrom(ReadDnsUpdateSettings(Section(GetParam().extra)));
    if (std::string(GetParam().says).empty()) {
        EXPECT_EQ(made.problem, "");
        EXPECT_EQ(made.request.ttl, GetParam().ttl);
    } else {
        EXPECT_NE(made.problem.find(GetParam().says), std::string::npos) << made.problem;
    }
    EXPECT_EQ(made.problem.find(kSecret), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DnsUpdateSettingsValues,
    testing::Values(TtlRow{"ttl_given", "TTL=300\r\n", 300, ""},
                    TtlRow{"ttl_zero", "TTL=0\r\n", 0, ""},
                    TtlRow{"ttl_words", "TTL=five\r\n", 0, "not a number"},
                    TtlRow{"ttl_negative", "TTL=-5\r\n", 0, "not a number"},
                    TtlRow{"ttl_huge", "TTL=9999999999\r\n", 0, "too large"},
                    TtlRow{"sha512", "Key algorithm=hmac-sha512\r\n", 60, ""},
                    TtlRow{"md5", "Key algorithm=hmac-md5\r\n", 0, "key algorithm"}),
    [](const testing::TestParamInfo<TtlRow>& row) { return std::string(row.param.name); });

}  // namespace
