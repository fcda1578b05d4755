// SPDX-License-Identifier: GPL-3.0-or-later
// Which outcomes of the checks become desktop notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CheckNotifications.h"

namespace {

// Feeds check outcomes straight into the notification rules, without a console, and reads the
// titles and texts that arrive at a notifier which merely records them. The rules carry state from
// call to call: the known address, which words a change, and whether the checks are failing, which
// lets the first failure and the recovery through and keeps repeats quiet. The fixture sets a
// known address first, so a different one reads as a change; tests that need another beginning
// build their own rules.
struct RecordingNotifier : Notifier {
    std::vector<Notification> sent;
    void notify(const Notification& n) override { sent.push_back(n); }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : sent) {
            out.push_back(n.title);
        }
        return out;
    }
};

class CheckNotificationsTest : public ::testing::Test {
  protected:
    // The address is given with a CRLF, as the address file holds it. The texts expected below
    // show it trimmed.
    void SetUp() override { rules.setKnownAddress("1.2.3.4\r\n"); }
    // Must stay declared before rules, which is constructed from it: members are built in the
    // order of their declaration and destroyed in reverse.
    RecordingNotifier desktop;
    CheckNotifications rules{desktop};
};

TEST_F(CheckNotificationsTest, ChangeTellsTheOldAndTheNewAddress) {
    rules.addressPublished(" 5.6.7.8\r\n");
    rules.addressPublished("9.9.9.9");
    ASSERT_EQ(desktop.sent.size(), 2u);
    EXPECT_EQ(desktop.sent[0].title, "Quorvel: new public address");
    EXPECT_EQ(desktop.sent[0].body,
              "The public address changed from 1.2.3.4 to 5.6.7.8 and was published.");
    EXPECT_EQ(desktop.sent[1].body,
              "The public address changed from 5.6.7.8 to 9.9.9.9 and was published.");
}

TEST_F(CheckNotificationsTest, FirstAddressEverIsToldWithoutAnOldOne) {
    CheckNotifications fresh{desktop};
    fresh.addressPublished("5.6.7.8\n");
    ASSERT_EQ(desktop.sent.size(), 1u);
    EXPECT_EQ(desktop.sent[0].body, "The public address 5.6.7.8 was published.");
}

TEST_F(CheckNotificationsTest, OnlyTheFirstFailureAndTheRecoveryAreTold) {
    rules.addressConfirmed("1.2.3.4");
    rules.fetchFailed("Timed out: a:80 did not answer in time.");
    rules.fetchFailed("Timed out: a:80 did not answer in time.");
    // A different cause does not make a new failure: while the checks are failing, nothing more is
    // told until one works.
    rules.fetchFailed("Connection refused by a:80.");
    // After the error the console publishes the same address again: that is
    // the recovery, not a change.
    rules.addressPublished("1.2.3.4\r\n");
    rules.addressConfirmed("1.2.3.4");
    EXPECT_EQ(desktop.titles(),
              (std::vector<std::string>{"Quorvel: check failed", "Quorvel: working again"}));
    EXPECT_EQ(desktop.sent[0].body, "Timed out: a:80 did not answer in time.");
    EXPECT_EQ(desktop.sent[1].body, "The check works again. The public address is 1.2.3.4.");
}

TEST_F(CheckNotificationsTest, FailedUploadOfAChangeSaysWhatWasNotPublished) {
    const std::string cause = "Login refused by ftp:21 (530 Login incorrect).";
    rules.uploadFailed("5.6.7.8", cause);
    rules.uploadFailed("5.6.7.8", cause);
    // The retry that publishes it tells the change, which also says it works.
    rules.addressPublished("5.6.7.8");
    EXPECT_EQ(desktop.titles(),
              (std::vector<std::string>{"Quorvel: upload failed", "Quorvel: new public address"}));
    EXPECT_EQ(desktop.sent[0].body,
              "The public address changed from 1.2.3.4 to 5.6.7.8 but was not published. " + cause);
    EXPECT_EQ(desktop.sent[1].body,
              "The public address changed from 1.2.3.4 to 5.6.7.8 and was published.");
}

TEST_F(CheckNotificationsTest, TheUploadsCauseReadsAsASentenceOfItsOwn) {
    struct Row {
        std::string cause, told;
    };
    // The first cause gains a capital and a full stop. The second has both already and stays as it
    // is, and an empty cause adds nothing, not even a blank.
    const Row rows[] = {
        {"the server refused the log-in: 530 Login incorrect; check Login and Password",
         " The server refused the log-in: 530 Login incorrect; check Login and Password."},
        {"Timed out: ftp:21 did not answer in time.", " Timed out: ftp:21 did not answer in time."},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cause);
        RecordingNotifier fresh;
        CheckNotifications told(fresh);
        told.setKnownAddress("1.2.3.4");
        told.uploadFailed("1.2.3.4", row.cause);
        ASSERT_EQ(fresh.sent.size(), 1u);
        EXPECT_EQ(fresh.sent[0].body, "The public address 1.2.3.4 was not published." + row.told);
    }
}

TEST_F(CheckNotificationsTest, FirstFailureOfTheRunIsTold) {
    rules.fetchFailed("Name not found.");
    // Fetch and upload failures share one failing state, so this one stays silent although its
    // kind is new.
    rules.uploadFailed("1.2.3.4", "Timed out.");
    EXPECT_EQ(desktop.titles(), (std::vector<std::string>{"Quorvel: check failed"}));
}

TEST_F(CheckNotificationsTest, SwitchedOffNothingIsSentAndNothingIsReplayed) {
    rules.setEnabled(false);
    rules.fetchFailed("Name not found.");
    // The state is followed even while nothing is sent. This publication ends the first failure
    // and the next call starts another, which is why the failure after switching on is silent and
    // the confirmation counts as a recovery.
    rules.addressPublished("5.6.7.8");
    rules.fetchFailed("Name not found.");
    EXPECT_TRUE(desktop.sent.empty());
    rules.setEnabled(true);
    // Still failing: not a new failure, nothing to tell yet.
    rules.fetchFailed("Name not found.");
    EXPECT_TRUE(desktop.sent.empty());
    rules.addressConfirmed("5.6.7.8");
    EXPECT_EQ(desktop.titles(), (std::vector<std::string>{"Quorvel: working again"}));
}

}  // namespace
