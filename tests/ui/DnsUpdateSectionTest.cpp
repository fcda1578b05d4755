// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's DNS update section on offscreen: its values, and its
// Test against a real Knot DNS on loopback, answered later from the event
// loop as the program's worker answers.

#include "desktop/DnsUpdateSection.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "WindowsTestSupport.h"
#include "fixtures/KnotServer.h"

namespace {

class DnsUpdateSectionTest : public testing::Test {
  protected:
    void SetUp() override { EnsureApplication(); }

    // Runs the work at once and answers from the event loop, as a worker
    // thread's answer comes; counts the runs.
    int runs = 0;
    DnsUpdateSection::Runner runner() {
        return [this](std::function<UploadResult()> work, std::function<void(UploadResult)> done) {
            ++runs;
            const UploadResult result = work();
            QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
        };
    }

    DnsUpdateSettings For(const KnotTestServer& knot) {
        DnsUpdateSettings s;
        s.server = knot.server();
        s.zone = KnotTestServer::kZone;
        s.name = "home.example.org";
        s.keyName = KnotTestServer::kUpdateKey;
        s.keySecret = knot.secret(KnotTestServer::kUpdateKey);
        return s;
    }
};

TEST_F(DnsUpdateSectionTest, GivesBackTheValuesItWasFilledWith) {
    DnsUpdateSection section(runner());
    DnsUpdateSettings values;
    values.server = "[2001:db8::53]:5353";
    values.zone = "example.org";
    values.name = "home.example.org";
    values.ttl = "300";
    values.keyName = "home-key";
    values.keyAlgorithm = "HMAC-SHA512";
    values.keySecret = "c2VjcmV0";
    values.keyring = "Faux";
    section.setValues(values);
    EXPECT_EQ(section.secretEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(section.values(), values);
    // Left out keys stay out; an algorithm the list lacks comes back as it was.
    DnsUpdateSettings bare;
    bare.server = "192.0.2.53";
    section.setValues(bare);
    EXPECT_EQ(section.values().keyAlgorithm, "");
    EXPECT_EQ(section.values().keyring.word(), "");  // no Keyring line is added
    bare.keyAlgorithm = "hmac-md5";
    section.setValues(bare);
    EXPECT_EQ(section.algorithmBox()->currentText(), "hmac-md5");
    EXPECT_EQ(section.values().keyAlgorithm, "hmac-md5");
}

TEST_F(DnsUpdateSectionTest, TestShowsTheServersVerdictWithoutTheSecret) {
    KnotTestServer knot;
    DnsUpdateSection section(runner());
    section.setValues(For(knot));
    section.testButton()->click();
    ASSERT_TRUE(WaitFor([&] { return section.worked().has_value(); })) << "no verdict";
    EXPECT_TRUE(*section.worked()) << section.verdict().toStdString();
    EXPECT_TRUE(knot.lookUp("home.example.org", "A").empty());  // the test changes nothing

    // Another secret, typed: the verdict names what to check, never the secret.
    section.secretEdit()->setText(QString::fromStdString(knot.secret(KnotTestServer::kLimitedKey)));
    section.testButton()->click();
    ASSERT_TRUE(WaitFor([&] { return section.worked().has_value(); })) << "no verdict";
    EXPECT_FALSE(*section.worked());
    const std::string verdict = section.verdict().toStdString();
    EXPECT_NE(verdict.find("BADSIG"), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find(knot.secret(KnotTestServer::kLimitedKey)), std::string::npos);
    EXPECT_EQ(runs, 2);
}

TEST_F(DnsUpdateSectionTest, ValuesThatCannotMakeAnUpdateAreSaidWithoutAsking) {
    DnsUpdateSection section(runner());
    DnsUpdateSettings values;
    values.server = "192.0.2.53";
    values.zone = "example.org";
    values.name = "home.example.net";
    values.keyName = "k";
    values.keySecret = "c2VjcmV0";
    section.setValues(values);
    section.testButton()->click();
    ASSERT_TRUE(section.worked().has_value());
    EXPECT_FALSE(*section.worked());
    EXPECT_NE(section.verdict().toStdString().find("is not in the zone"), std::string::npos);
    EXPECT_EQ(runs, 0);
}

TEST_F(DnsUpdateSectionTest, AnAnswerForValuesSinceChangedIsDropped) {
    std::function<void(UploadResult)> later;
    DnsUpdateSection section(
        [&](std::function<UploadResult()>, std::function<void(UploadResult)> done) {
            later = std::move(done);
        });
    DnsUpdateSettings values;
    values.server = "192.0.2.53";
    values.zone = "example.org";
    values.name = "home.example.org";
    values.keyName = "k";
    values.keySecret = "c2VjcmV0";
    section.setValues(values);
    section.testButton()->click();
    EXPECT_TRUE(section.testRunning());
    EXPECT_FALSE(section.testButton()->isEnabled());
    section.zoneEdit()->setText("example.net");
    emit section.zoneEdit()->textEdited("example.net");
    ASSERT_TRUE(later);
    later(UploadResult{true, {}});
    EXPECT_FALSE(section.worked().has_value());
    EXPECT_TRUE(section.testButton()->isEnabled());
}

}  // namespace
