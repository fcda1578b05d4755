// SPDX-License-Identifier: GPL-3.0-or-later
// One check (compare, publish, report) and the log entries it makes, driven
// through the console with a fake internet layer and a pinned clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "ConsoleFixture.h"
#include "base/Language.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Runs whole checks on the console: a scripted answer or failure goes in, a Start click or a run
// of ticks sets the check off, and the result is read from the log text, the files, the recorded
// uploads, the controls and the alarm. SetUp writes settings with a two-minute interval and file
// logging before it calls Load, and each test scripts its answer before the check that is to use
// it. The last known address, the pending upload and the fetch error latch outlive a check, and
// together they decide what the next one sends and logs.
class CheckFlowTest : public ConsoleFixture {
  protected:
    void SetUp() override {
        rig.writeSettings(SettingsText{.host = "ftp.host",
                                       .login = "user",
                                       .password = "secret",
                                       .directory = "/www",
                                       .settings = "TTimer=2\r\nSave Log=Vrai\r\n"}
                              .text());
        console.Load();
    }
    std::string logFile() const { return ReadFileOrEmpty(dir.file("quorvel Log.txt")); }
    std::string addressFile() const { return ReadFileOrEmpty(dir.file("IP_Actu.php")); }
    // Ticks until the next periodic check (every two minutes) has run.
    void tickToCheck() { Ticks(console, 120); }
    // Started with 1.2.3.4, then a periodic check whose fetch fails.
    void startThenFailAFetch() {
        rig.internet.answer("1.2.3.4");
        console.CommandStart_Click();
        rig.internet.failFetches();
        tickToCheck();
    }
};

TEST_F(CheckFlowTest, StartWithAChangePublishesAndLogsTheResultTwice) {
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();

    EXPECT_EQ(rig.window.beeps, 1);
    EXPECT_EQ(console.FlagAlarme, 1);
    EXPECT_EQ(addressFile(), "1.2.3.4\r\n");
    ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
    const UploadCall& up = rig.internet.uploadCalls[0];
    EXPECT_EQ(FtpTarget(up), (std::vector<std::string>{"ftp.host", "user", "secret", "/www"}));
    EXPECT_EQ(up.remoteName, "IP_Actu.php");
    EXPECT_EQ(up.localPath, dir.file("IP_Actu.php"));
    EXPECT_EQ(up.fileBytes, "1.2.3.4\r\n");
    EXPECT_EQ(console.controls.LabelIpCaption, "1.2.3.4");
    EXPECT_EQ(console.controls.LabelLastCaption, kPinnedLastTest);

    // The check logs the change and Start then adds an entry of its own, which here carries the
    // same state and address. The doubling belongs to the log alone: there is one upload and one
    // beep.
    std::string expected =
        LogEntry("Transfert OK", "1.2.3.4") + LogEntry("Transfert OK", "1.2.3.4");
    EXPECT_EQ(console.LogDirect, expected);
    // LogSauve holds a single entry, not the two that LogDirect has collected.
    EXPECT_EQ(console.LogSauve, "Transfert OK\r\n" + kPinnedWhen + " - IP = 1.2.3.4");
    EXPECT_EQ(logFile(), expected);
    EXPECT_EQ(rig.tray.calls.back().tip, "Quorvel - ON\r\n" + kPinnedLastTest);
    EXPECT_EQ(rig.tray.calls.back().icon, kIconIdle);
    EXPECT_EQ(rig.windows.calls.back(), "logInitText");
}

TEST_F(CheckFlowTest, StartWithoutAChangeLogsOneStartEntryWithItsBlank) {
    WriteFileBytes(dir.file("IP_Actu.php"), "1.2.3.4\r\n");
    console.LireIP();
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    EXPECT_EQ(console.LogDirect, LogEntry("Start : ", "1.2.3.4"));
    EXPECT_EQ(rig.window.beeps, 0);
    EXPECT_TRUE(rig.internet.uploadCalls.empty());
    EXPECT_EQ(console.FlagAlarme, 0);
}

TEST_F(CheckFlowTest, StartWhoseFetchFailsLogsTwoHttpErrors) {
    rig.internet.failFetches();
    console.CommandStart_Click();
    EXPECT_EQ(console.LogDirect, LogEntry("Erreur HTTP", "?") + LogEntry("Erreur HTTP", "?"));
    EXPECT_EQ(console.controls.LabelIpCaption, "Erreur HTTP");
    // The question mark takes the place of the address here and in the log entries. It is not what
    // a later fetch is compared with: the recovery test below covers that.
    EXPECT_EQ(IPActu, "?");
    EXPECT_EQ(console.FlagErreurHttp, 1);
    // No check has succeeded yet, so the caption has no time to show.
    EXPECT_EQ(console.controls.LabelLastCaption, "Last test");
    // The tip names the failure, not the time of a good check, in the
    // program's language (FilesInFrench runs this in French); the fake's
    // cause is no catalogue's pattern and stays as it is.
    EXPECT_EQ(rig.tray.calls.back().tip,
              ProgramLanguage() == "fr"
                  ? "Quorvel - ON\r\n\xC3\x89"
                    "chec v\xC3\xA9rif. 09:05:07\r\nCheck page cannot be r..."
                  : "Quorvel - ON\r\nCheck failed 09:05:07\r\nCheck page cannot be rea...");
    // The question mark must not reach the address file, since the uploads carry that file's
    // bytes.
    EXPECT_FALSE(FileExists(dir.file("IP_Actu.php")));
}

TEST_F(CheckFlowTest, PeriodicChecksProduceTheirEntries) {
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    // The expected text grows with each step, so every comparison also shows that the earlier
    // entries were left as they were.
    std::string log = console.LogDirect;

    tickToCheck();  // no change: no entry, no file, no alarm
    EXPECT_EQ(console.LogDirect, log);
    EXPECT_EQ(rig.internet.uploadCalls.size(), 1u);

    rig.internet.answer("5.6.7.8\n");
    rig.internet.uploadsSucceed(false);
    // The click clears the alarm that Start raised, so the 1 found after the next check must come
    // from the new change.
    console.LabelIp_Click();
    tickToCheck();  // a change whose upload fails: one entry, the alarm all the same
    log += LogEntry("Erreur transfert !", "5.6.7.8");
    EXPECT_EQ(console.LogDirect, log);
    EXPECT_EQ(console.FlagAlarme, 1);
    EXPECT_EQ(addressFile(), "5.6.7.8\r\n");

    rig.internet.failFetches();
    tickToCheck();  // a failed fetch: one entry
    log += LogEntry("Erreur HTTP", "?");
    EXPECT_EQ(console.LogDirect, log);
    EXPECT_EQ(logFile(), log);
}

TEST_F(CheckFlowTest, ACaseDifferenceCountsAsAChangeButBlanksAroundDoNot) {
    struct Step {
        const char* body;
        bool change;
        const char* shown;
    };
    const Step steps[] = {
        {"1.2.3.4", true, "1.2.3.4"},
        {"1.2.3.4 ", false, "1.2.3.4"},
        {"1.2.3.4\r\n", false, "1.2.3.4"},
        {"\t1.2.3.4\n", false, "1.2.3.4"},
        {"A::1", true, "A::1"},
        {"a::1\n", true, "a::1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::PrintToString(step.body));
        std::size_t uploads = rig.internet.uploadCalls.size();
        rig.internet.answer(step.body);
        // The first row has to start the checking. The later ones wait for a periodic check,
        // because another click would stop it.
        if (!console.checkingOn()) {
            console.CommandStart_Click();
        } else {
            tickToCheck();
        }
        EXPECT_EQ(rig.internet.uploadCalls.size(), uploads + (step.change ? 1 : 0));
        EXPECT_EQ(console.controls.LabelIpCaption, step.shown);
        EXPECT_EQ(IPActu, step.shown);
        // The file gets the trimmed address and one CRLF, whatever blanks or line ending the body
        // had.
        EXPECT_EQ(addressFile(), std::string(step.shown) + "\r\n");
    }
}

TEST_F(CheckFlowTest, SaveLogOtherThanVraiLeavesTheFileAlone) {
    // The value must match Vrai to the letter: vrai in lower case and an empty value keep the file
    // away just as Faux does.
    for (const char* value : {"Faux", "vrai", "True", ""}) {
        console.SauverLog = value;
        console.affiche();
        EXPECT_FALSE(FileExists(dir.file("quorvel Log.txt"))) << value;
    }
    // Four values give four entries in memory, so the setting governs the file and not the log
    // itself. No check has run, so each entry has the length of one with an empty state and
    // address.
    EXPECT_EQ(console.LogDirect.size(), 4 * LogEntry("", "").size());
}

TEST_F(CheckFlowTest, AnUnwritableLogFileKeepsTheEntryInMemory) {
    // A directory under the log file's name makes opening it for writing fail for every user,
    // while a missing write permission would not stop root.
    std::filesystem::create_directory(dir.file("quorvel Log.txt"));
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    EXPECT_EQ(console.LogDirect,
              LogEntry("Transfert OK", "1.2.3.4") + LogEntry("Transfert OK", "1.2.3.4"));
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
}

TEST_F(CheckFlowTest, AnAddressFileThatCannotBeWrittenIsNotPublishedUntilItCanBe) {
    // The old content must not go out as the new address.
    std::filesystem::create_directory(dir.file("IP_Actu.php"));
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    // The address counts as seen, with its caption and alarm, although nothing could be sent. What
    // is still owed is kept as a pending upload.
    EXPECT_EQ(console.controls.LabelIpCaption, "1.2.3.4");
    EXPECT_EQ(console.FlagAlarme, 1);
    EXPECT_TRUE(rig.internet.uploadCalls.empty());
    EXPECT_EQ(console.MessageEtat, "Erreur transfert !");
    EXPECT_TRUE(console.uploadPending());

    std::filesystem::remove(dir.file("IP_Actu.php"));
    // The fetched address is the same as before, so it is the pending upload, not a change, that
    // makes this check write the file and send it.
    tickToCheck();
    ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
    EXPECT_EQ(rig.internet.uploadCalls[0].fileBytes, "1.2.3.4\r\n");
    EXPECT_FALSE(console.uploadPending());
}

TEST_F(CheckFlowTest, TheAddressFileIsReplacedWholeAndNothingIsLeftBeside) {
    // The old content is far longer than the new address, so writing over its beginning without
    // cutting the rest would leave a tail of x and fail the comparison.
    WriteFileBytes(dir.file("IP_Actu.php"), std::string(5000, 'x'));
    rig.internet.answer("192.0.2.1");
    console.CommandStart_Click();
    EXPECT_EQ(addressFile(), "192.0.2.1\r\n");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 3);  // settings, address file, log file: no temp file left
}

// --- Mends ---------------------------------------------------------------

TEST_F(CheckFlowTest, AFailedUploadIsRetriedAtEveryCheckUntilItSucceeds) {
    rig.internet.answer("1.2.3.4");
    rig.internet.uploadsSucceed(false);
    console.CommandStart_Click();
    EXPECT_TRUE(console.uploadPending());
    // Start has raised the alarm for this address already. Keeping the beep count and clearing the
    // flag by the click makes a second alarm from the retry visible in both.
    int beeps = rig.window.beeps;
    console.LabelIp_Click();

    tickToCheck();  // same address, still failing: retried, logged, no new alarm
    EXPECT_EQ(rig.internet.uploadCalls.size(), 2u);
    // The tail alone is compared, because Start has put its own entries before it.
    EXPECT_EQ(console.LogDirect.substr(console.LogDirect.size() -
                                       LogEntry("Erreur transfert !", "1.2.3.4").size()),
              LogEntry("Erreur transfert !", "1.2.3.4"));
    EXPECT_EQ(rig.window.beeps, beeps);
    EXPECT_EQ(console.FlagAlarme, 0);

    rig.internet.uploadsSucceed(true);
    tickToCheck();
    EXPECT_EQ(rig.internet.uploadCalls.size(), 3u);
    EXPECT_FALSE(console.uploadPending());
    EXPECT_EQ(rig.internet.uploadCalls.back().fileBytes, "1.2.3.4\r\n");

    tickToCheck();  // published: nothing more to send
    EXPECT_EQ(rig.internet.uploadCalls.size(), 3u);
}

TEST_F(CheckFlowTest, APendingUploadIsRetriedAtStartToo) {
    rig.internet.answer("1.2.3.4");
    rig.internet.uploadsSucceed(false);
    console.CommandStart_Click();
    console.CommandStart_Click();  // Stop
    rig.internet.uploadsSucceed(true);
    // The address has not changed since the first Start, so the second upload comes from the
    // pending state, which has to survive Stop.
    console.CommandStart_Click();
    EXPECT_EQ(rig.internet.uploadCalls.size(), 2u);
    EXPECT_FALSE(console.uploadPending());
    EXPECT_EQ(console.MessageEtat, "Transfert OK");
}

TEST_F(CheckFlowTest, ARecoveryIsComparedWithTheLastKnownAddressNotWithTheError) {
    struct Row {
        const char* what;
        bool stopAndStart;  // the error is cleared by Stop and Start, not by a tick
        const char* answer;
        bool change;
    };
    const Row rows[] = {
        {"a tick, the same address", false, "1.2.3.4", false},
        {"a tick, a new address", false, "5.6.7.8", true},
        {"Stop and Start, the same address", true, "1.2.3.4\n", false},
        {"Stop and Start, a new address", true, "5.6.7.8", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own directory and console, so no address file, error latch or log text
        // carries over from the row before.
        TempDir other;
        ConsoleRig r(other.path());
        r.writeSettings(SettingsWith("TTimer=2\r\n"));
        r.console.Load();
        r.internet.answer("1.2.3.4");
        r.console.CommandStart_Click();
        // Clearing the alarm of the first publication lets FlagAlarme tell below whether the
        // recovery itself raised one.
        r.console.LabelIp_Click();
        r.internet.failFetches();
        Ticks(r.console, 120);
        ASSERT_EQ(r.console.controls.LabelIpCaption, "Erreur HTTP");
        if (row.stopAndStart) {
            r.console.CommandStart_Click();  // Stop keeps the latch
            EXPECT_EQ(r.console.FlagErreurHttp, 1);
        }
        const std::string log = r.console.LogDirect;
        const int beeps = r.window.beeps;

        r.internet.answer(row.answer);
        if (row.stopAndStart) {
            r.console.CommandStart_Click();
        } else {
            // One failure cuts the wait to 60 seconds, half of this console's interval, so 60
            // ticks reach the next check.
            Ticks(r.console, 60);  // the first retry
        }
        const std::string shown = row.change ? "5.6.7.8" : "1.2.3.4";
        EXPECT_EQ(r.console.FlagErreurHttp, 0);
        EXPECT_EQ(r.console.controls.LabelIpCaption, shown);
        EXPECT_EQ(r.console.controls.LabelLastCaption, kPinnedLastTest);
        EXPECT_EQ(r.window.beeps, beeps + (row.change ? 1 : 0));
        EXPECT_EQ(r.console.FlagAlarme, row.change ? 1 : 0);
        // The first upload belongs to the Start at the top of the row: a total of 1 means that the
        // recovery sent nothing, 2 that it published the new address.
        EXPECT_EQ(r.internet.uploadCalls.size(), row.change ? 2u : 1u);
        EXPECT_EQ(ReadFileOrEmpty(other.file("IP_Actu.php")), shown + "\r\n");
        // The expected entries depend on both columns. A recovery by a tick logs one entry for a
        // change and none for the same address. Stop and Start adds Start's own entry, which makes
        // two Transfert OK for a change and a single Start entry otherwise.
        std::string added;
        if (row.change) {
            added = LogEntry("Transfert OK", shown);
        }
        if (row.stopAndStart) {
            added += row.change ? LogEntry("Transfert OK", shown) : LogEntry("Start : ", shown);
        }
        EXPECT_EQ(r.console.LogDirect, log + added);
    }
}

TEST_F(CheckFlowTest, TheAddressReadAtStartIsTheOneAFetchIsComparedWith) {
    WriteFileBytes(dir.file("IP_Actu.php"), "1.2.3.4\r\n");
    rig.internet.failFetches();
    console.LireIP();
    console.CommandStart_Click();
    rig.internet.answer("1.2.3.4");
    tickToCheck();
    EXPECT_EQ(console.controls.LabelIpCaption, "1.2.3.4");
    EXPECT_EQ(rig.window.beeps, 0);
    EXPECT_TRUE(rig.internet.uploadCalls.empty());
}

TEST_F(CheckFlowTest, NoUploadWhileTheFetchFails) {
    rig.internet.uploadsSucceed(false);
    // The upload at Start fails and stays pending. A check with a good fetch would send it again,
    // but one whose fetch fails must not, so the count stays at 1.
    startThenFailAFetch();
    EXPECT_EQ(rig.internet.uploadCalls.size(), 1u);
}

}  // namespace
