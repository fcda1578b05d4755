// SPDX-License-Identifier: GPL-3.0-or-later
// Start/Stop, the one-second tick, the alarm blink, Auto start, the menus'
// effect on the state, and what happens when events arrive inside a check.
#include <gtest/gtest.h>

#include "ConsoleFixture.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// Drives the console through its click and timer handlers and compares the controls, the counter
// and the log with what the fake window, tray and internet in the rig recorded. Time passes only
// through ticks, each standing for one second, so with the two-minute setting loaded here a check
// falls due at a count of 120. Start makes a check of its own at once. Transfers are answered
// inside the call unless rig.internet.hold is set; a held check stays open until the test
// completes its transfers or an exit aborts them.
class CycleTest : public ConsoleFixture {
  protected:
    void SetUp() override { LoadCheckingEvery("2"); }
    void ticks(int n) { Ticks(console, n); }
};

TEST_F(CycleTest, StartAndStopSetCaptionLedTimerAndTray) {
    console.CommandStart_Click();
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
    EXPECT_EQ(console.controls.Led1BackColor, kColourRed);
    EXPECT_TRUE(console.controls.Timer1Enabled);
    EXPECT_EQ(console.MessageEtat, "Transfert OK");

    ticks(1);  // the first tick darkens the LED
    EXPECT_EQ(console.controls.Led1BackColor, kColourDarkRed);
    ticks(1);
    EXPECT_EQ(console.controls.Led1BackColor, kColourRed);

    console.CommandStart_Click();
    EXPECT_EQ(console.controls.CommandStartCaption, "Start");
    EXPECT_EQ(console.controls.Led1BackColor, kColourDarkRed);
    EXPECT_FALSE(console.controls.Timer1Enabled);
    EXPECT_EQ(console.FlagAlarme, 0);
    EXPECT_EQ(rig.tray.calls.back().tip, "Quorvel - OFF");
    EXPECT_EQ(rig.tray.calls.back().icon, kIconIdle);
    EXPECT_EQ(rig.tray.calls.back().message, NIM_MODIFY);
    EXPECT_EQ(rig.windows.calls.back(), "logInitText");
}

// The blink is a two-tick cycle driven by the timer: red label with the alarm icon, then button
// face with the normal icon. Raising the alarm paints nothing itself; the first tick after Start
// does.
TEST_F(CycleTest, TheAlarmBlinksLabelAndIconUntilCleared) {
    console.CommandStart_Click();  // a change: alarm raised
    ASSERT_EQ(console.FlagAlarme, 1);
    rig.window.visible = true;

    struct Phase {
        std::uint32_t colour;
        std::uint32_t icon;
    };
    const Phase expected[] = {{kColourRed, kIconAlarm},
                              {kColourButtonFace, kIconOn},
                              {kColourRed, kIconAlarm},
                              {kColourButtonFace, kIconOn}};
    for (const Phase& phase : expected) {
        ticks(1);
        EXPECT_EQ(console.controls.LabelIpBackColor, phase.colour);
        EXPECT_EQ(rig.tray.calls.back().icon, phase.icon);
    }
    EXPECT_EQ(rig.window.focuses, 2);  // one per red phase while visible

    ticks(1);  // red again
    console.LabelLast_Click();
    EXPECT_EQ(console.controls.LabelIpBackColor, kColourRed);  // back to normal only at the tick
    // Three ticks in a row, because a single normal tick could just as well be the off phase of a
    // blink that is still running.
    for (int i = 0; i < 3; ++i) {
        ticks(1);
        EXPECT_EQ(console.controls.LabelIpBackColor, kColourButtonFace);
        EXPECT_EQ(rig.tray.calls.back().icon, kIconOn);
    }
}

TEST_F(CycleTest, EveryAlarmClearingClickClearsTheFlag) {
    // The flag is raised again for each handler, so a handler that does nothing can't pass on the
    // work of the one before it.
    for (auto click :
         {&FormConsole::LabelIp_Click, &FormConsole::LabelLast_Click, &FormConsole::Frame3_Click}) {
        console.FlagAlarme = 1;
        (console.*click)();
        EXPECT_EQ(console.FlagAlarme, 0);
    }
}

// Stop switches the timer off, so no further tick comes to repaint a label caught in its red
// phase. The tray icon, unlike the label, goes idle at once.
TEST_F(CycleTest, StopLeavesARedLabelRedUntilTheNextStart) {
    console.CommandStart_Click();
    ticks(1);
    ASSERT_EQ(console.controls.LabelIpBackColor, kColourRed);
    console.CommandStart_Click();
    EXPECT_EQ(console.controls.LabelIpBackColor, kColourRed);
    EXPECT_EQ(rig.tray.calls.back().icon, kIconIdle);
}

TEST_F(CycleTest, ChecksFollowTheIntervalAndTheCounterSurvivesStartStopAndChanges) {
    console.TTimer = " 60";
    console.CommandStart_Click();
    // 130 seconds is past the two minutes loaded by SetUp but far below the 3600 now chosen, so
    // the single fetch is the one Start made.
    ticks(130);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(console.Compteur, 130);

    console.timing_Click(2);  // already past 120 s: the next tick checks
    EXPECT_EQ(console.TTimer, " 2");
    ticks(1);
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(console.Compteur, 0);

    // The last check reset the count to 0, so this brings it to 100. Stop and Start leave it
    // there, and the check made by Start doesn't reset it either: 19 more ticks reach 119, one
    // short, and the next reaches 120 and fetches.
    ticks(100);
    console.CommandStart_Click();  // Stop
    console.CommandStart_Click();  // Start checks at once, keeps the count
    EXPECT_EQ(fetches(), 3u);
    EXPECT_EQ(console.Compteur, 100);
    ticks(19);
    EXPECT_EQ(fetches(), 3u);
    ticks(1);
    EXPECT_EQ(fetches(), 4u);

    console.timing_Click(10);  // longer: keeps what was counted
    // The count restarted from 0 at the fetch just before, and ten minutes are 600 seconds: 599
    // ticks are one too few.
    ticks(599);
    EXPECT_EQ(fetches(), 4u);
    ticks(1);
    EXPECT_EQ(fetches(), 5u);
}

// The setting is text holding minutes. A leading number is used and the text after it ignored, so
// "10 minutes" gives 600 seconds and "2.5" gives 150. Anything under 1, or with no number, falls
// back to 3600. The result is a double because 1e9 minutes make 6e10 seconds, more than a 32-bit
// integer holds.
TEST_F(CycleTest, AnIntervalBelowOneMinuteCountsAsAnHour) {
    struct Row {
        const char* ttimer;
        double seconds;
    };
    for (const Row& row :
         {Row{"", 3600}, Row{"abc", 3600}, Row{"0", 3600}, Row{"-5", 3600}, Row{"0.5", 3600},
          Row{" 2", 120}, Row{"2.5", 150}, Row{"1e9", 6e10}, Row{"10 minutes", 600}}) {
        console.TTimer = row.ttimer;
        EXPECT_DOUBLE_EQ(console.intervalSeconds(), row.seconds) << row.ttimer;
    }
    // Taken literally, an interval of 0 would make a check due at each tick. With the fallback,
    // 300 ticks add nothing to the fetch made by Start.
    console.TTimer = "0";
    console.CommandStart_Click();
    ticks(300);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(CycleTest, IntervalMenuChecksOneItemAndSaves) {
    // The index is the number of minutes. 60 comes twice because choosing the item already checked
    // must leave it checked, not toggle it off.
    for (int index : {2, 10, 60, 60}) {
        console.timing_Click(index);
        EXPECT_EQ(console.controls.Timing2Checked, index == 2);
        EXPECT_EQ(console.controls.Timing10Checked, index == 10);
        EXPECT_EQ(console.controls.Timing60Checked, index == 60);
        EXPECT_EQ(console.TTimer, " " + std::to_string(index));
    }
}

// Turning Auto start on while stopped also starts the console, hence the one fetch. Turning it off
// only unlocks the button, and turning it on again while running must not start a second check.
TEST_F(CycleTest, AutoStartLocksTheButtonAndTurningItOffDoesNotStop) {
    console.MenuAutostart_Click();
    EXPECT_EQ(console.StartAuto, "Vrai");
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
    EXPECT_FALSE(console.controls.CommandStartEnabled);
    EXPECT_EQ(fetches(), 1u);

    console.MenuAutostart_Click();
    EXPECT_EQ(console.StartAuto, "Faux");
    EXPECT_TRUE(console.controls.CommandStartEnabled);
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");

    console.MenuAutostart_Click();  // while started: only the lock
    EXPECT_EQ(fetches(), 1u);
    EXPECT_FALSE(console.controls.CommandStartEnabled);
}

TEST_F(CycleTest, SaveLogToggleSwitchesTheTextAndRefillsTheLogWindow) {
    console.MenuSaveLog_Click();
    EXPECT_EQ(console.SauverLog, "Vrai");
    EXPECT_TRUE(console.controls.MenuSaveLogChecked);
    console.MenuSaveLog_Click();
    EXPECT_EQ(console.SauverLog, "Faux");
    EXPECT_FALSE(console.controls.MenuSaveLogChecked);
    EXPECT_EQ(rig.windows.calls, (std::vector<std::string>{"logInitText", "logInitText"}));
}

TEST_F(CycleTest, WindowMenusAndTrayClicks) {
    console.menuLog_Click();
    console.Menuhelp_Click();
    console.menuabout_Click();
    console.mpopLog_Click();
    console.mpopabout_Click();
    EXPECT_EQ(rig.windows.calls, (std::vector<std::string>{"showLog", "showHelp", "showAbout",
                                                           "toggleLog", "toggleAbout"}));

    rig.window.visible = false;
    // A tray event arrives as a mouse move whose X is the event code times 15, so the handler has
    // to divide by 15 to get 514 back.
    console.Form_MouseMove(0, 0, 514 * 15.0f, 0);  // left click shows
    EXPECT_TRUE(rig.window.visible);
    console.Form_MouseMove(0, 0, 514 * 15.0f, 0);  // and hides
    EXPECT_FALSE(rig.window.visible);
    console.Form_MouseMove(0, 0, 515 * 15.0f, 0);  // double click always shows
    console.Form_MouseMove(0, 0, 515 * 15.0f, 0);
    EXPECT_TRUE(rig.window.visible);
    console.Form_MouseMove(0, 0, 517 * 15.0f, 0);  // right click: the pop-up only
    EXPECT_EQ(rig.window.popups, 1);
    EXPECT_TRUE(rig.window.visible);
    // Neighbouring codes must change nothing: a stray match would hide the window or raise the
    // pop-up count above 1.
    for (int code : {512, 513, 516, 518, 519, 520, 521}) {
        console.Form_MouseMove(0, 0, static_cast<float>(code) * 15.0f, 0);
    }
    // 2715 / 15 is 181, which is none of the codes that the handler acts on.
    console.Form_MouseMove(0, 0, 2715, 0);  // movement over the window's own surface
    EXPECT_EQ(rig.window.popups, 1);
    EXPECT_TRUE(rig.window.visible);

    console.Form_Resize(1);  // minimising hides
    EXPECT_FALSE(rig.window.visible);
    console.mPopRestore_Click();
    EXPECT_TRUE(rig.window.visible);
    console.mpopcache_Click();
    EXPECT_FALSE(rig.window.visible);
}

// --- Events that arrive in the message pump of a check -------------------

TEST_F(CycleTest, ATickInsideACheckCountsButNeverStartsASecondCheck) {
    // One second short of due, so the tick delivered by the pump brings the count to 120 while
    // Start's check is still running. The count must stay at 120 afterwards, or the check that
    // fell due would be lost.
    console.Compteur = 119;
    rig.window.duringPump = [this] { console.Timer1_Timer(); };
    console.CommandStart_Click();
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(console.Compteur, 120);
    rig.window.duringPump = nullptr;
    ticks(1);  // the check that fell due runs now
    EXPECT_EQ(fetches(), 2u);
}

// Clicks that change the state are queued while a check runs and applied when it ends, so the
// check finishes with the settings it began with. Exit is the exception and unloads the console
// from within the pump.
TEST_F(CycleTest, StopAndIntervalInsideACheckWaitForItsEndButExitDoesNot) {
    rig.window.visible = false;
    bool once = true;
    rig.window.duringPump = [&] {
        // The guard limits the clicks to the first pump call, since a repeated Stop click would
        // queue another change of state.
        if (!once) {
            return;
        }
        once = false;
        console.CommandStart_Click();  // Stop, arriving during Start's check
        console.timing_Click(10);
        EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
        EXPECT_EQ(console.TTimer, "");
    };
    console.TTimer = "";
    console.CommandStart_Click();
    EXPECT_EQ(console.controls.CommandStartCaption, "Start");
    EXPECT_EQ(console.TTimer, " 10");
    // Start's own entry came before the deferred Stop.
    EXPECT_EQ(console.LogDirect.find("Transfert OK"), 0u);

    once = true;
    // Taken right after the exit, while the check is still on the call stack. An equal count once
    // Start returns proves that the unwinding check didn't touch the tray after the icon was
    // deleted.
    std::size_t trayCallsAtExit = 0;
    rig.window.duringPump = [&] {
        if (once) {
            once = false;
            console.mPopExit_Click();
            EXPECT_TRUE(console.unloaded()) << "the exit does not wait for the check";
            trayCallsAtExit = rig.tray.calls.size();
        }
    };
    console.CommandStart_Click();
    EXPECT_TRUE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 1);
    EXPECT_EQ(rig.tray.calls.size(), trayCallsAtExit) << "the ended check sent nothing more";
    EXPECT_EQ(rig.tray.calls.back().message, NIM_DELETE);
}

// --- Transfers that answer later, from the event loop ----------------------

TEST_F(CycleTest, ACheckAnsweredLaterLogsAndPublishesAsOneAnsweredAtOnce) {
    // The second console has its own directory, so neither reads the files the other saves. It
    // runs the same check with immediate answers and serves as the reference for log, pointers,
    // tray and windows.
    TempDir otherDir;
    ConsoleRig atOnce(otherDir.path());
    atOnce.console.Load();
    atOnce.internet.answer("1.2.3.4");
    atOnce.console.CommandStart_Click();

    rig.internet.hold = true;
    console.CommandStart_Click();
    EXPECT_TRUE(console.checkRunning());
    EXPECT_EQ(rig.window.pointers, std::vector<MousePointer>{MousePointer::Hourglass})
        << "the hourglass while the fetch runs";
    ASSERT_TRUE(rig.internet.completeNext());  // the fetch: a new address, the upload starts
    EXPECT_TRUE(console.checkRunning()) << "running until the upload's result is handled";
    EXPECT_EQ(rig.window.pointers.back(), MousePointer::Hourglass);
    ASSERT_TRUE(rig.internet.completeNext());  // the upload
    EXPECT_FALSE(console.checkRunning());
    EXPECT_EQ(rig.internet.heldCount(), 0u);

    EXPECT_EQ(console.LogDirect, atOnce.console.LogDirect);
    EXPECT_EQ(rig.window.pointers, atOnce.window.pointers);
    EXPECT_EQ(rig.internet.uploadCalls.size(), 1u);
    EXPECT_EQ(rig.windows.calls, atOnce.windows.calls) << "the log window refilled at the end";
    // Fatal on a mismatch, because the loop below indexes both lists by the length of one.
    ASSERT_EQ(rig.tray.calls.size(), atOnce.tray.calls.size());
    for (std::size_t i = 0; i < rig.tray.calls.size(); ++i) {
        EXPECT_EQ(rig.tray.calls[i].tip, atOnce.tray.calls[i].tip) << i;
        EXPECT_EQ(rig.tray.calls[i].icon, atOnce.tray.calls[i].icon) << i;
    }
}

TEST_F(CycleTest, TicksDuringACheckAnsweredLaterStartNone) {
    rig.internet.hold = true;
    console.CommandStart_Click();
    // Three ticks take the count to 122 without a fetch. The tick after completion finds it past
    // 120, fetches and resets it to 0; that new fetch is held too, so a check is running again at
    // the end.
    console.Compteur = 119;
    ticks(3);
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(console.Compteur, 122) << "the ticks still count";
    rig.internet.completeAll();
    EXPECT_FALSE(console.checkRunning());
    ticks(1);  // the check that fell due meanwhile runs now
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(console.Compteur, 0);
    EXPECT_TRUE(console.checkRunning());
}

// Exit has to abort the held fetch and still apply the waiting interval before the settings are
// written, otherwise the choice would be lost.
TEST_F(CycleTest, ExitDuringACheckAnsweredLaterAbortsItAndKeepsTheWaitingChoices) {
    rig.window.visible = true;
    rig.internet.hold = true;
    console.CommandStart_Click();  // Start: its fetch is held
    console.CommandStart_Click();  // Stop, waiting for the check
    console.timing_Click(10);      // waiting too
    console.mPopExit_Click();
    EXPECT_EQ(rig.window.questions, 1) << "the question comes at once";
    EXPECT_TRUE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 1);
    EXPECT_EQ(rig.internet.aborts, 1);
    EXPECT_EQ(rig.internet.heldCount(), 0u);
    EXPECT_EQ(console.TTimer, " 10") << "the interval chosen during the check is saved";
    EXPECT_NE(ReadFileOrEmpty(dir.file("quorvel.cfg")).find("TTimer= 10"), std::string::npos);
    EXPECT_EQ(console.LogDirect, "") << "an aborted fetch logs nothing";
    EXPECT_EQ(rig.window.pointers.back(), MousePointer::Default);
}

TEST_F(CycleTest, NoToTheQuestionDuringACheckLetsItEndAsUsual) {
    rig.window.visible = true;
    rig.window.askAnswer = false;
    rig.internet.hold = true;
    console.CommandStart_Click();
    console.mPopExit_Click();
    EXPECT_FALSE(console.unloaded());
    EXPECT_EQ(rig.internet.aborts, 0);
    // Completes the fetch and also the upload that the fetch starts, as the transfer entry in the
    // log shows.
    rig.internet.completeAll();
    EXPECT_FALSE(console.checkRunning());
    EXPECT_EQ(console.LogDirect.find("Transfert OK"), 0u);
}

// The new address is known but its upload never got an answer, so it must remain owed. Neither a
// success nor a failure may be logged for it.
TEST_F(CycleTest, AnUploadCutShortByAnExitStaysPending) {
    rig.internet.hold = true;
    console.CommandStart_Click();
    ASSERT_TRUE(rig.internet.completeNext());  // the fetch: a new address, the upload starts
    ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
    console.endSession();
    EXPECT_TRUE(console.unloaded());
    EXPECT_TRUE(console.uploadPending());
    EXPECT_EQ(console.LogDirect.find("Transfert"), std::string::npos);
}

// The queue holds a Stop and then a Start when the session ends. Applying that Start as usual
// would begin a fetch in a console that is unloading.
TEST_F(CycleTest, AStartWaitingForACheckStartsNothingWhenTheExitEndsIt) {
    rig.internet.hold = true;
    console.CommandStart_Click();  // Start
    console.CommandStart_Click();  // Stop, waiting
    console.CommandStart_Click();  // Start again, waiting
    console.MenuAutostart_Click();
    console.endSession();
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u) << "no new check at the exit";
    EXPECT_EQ(console.StartAuto, "Vrai") << "Auto start chosen during the check is saved";
    EXPECT_TRUE(console.unloaded());
}

TEST_F(CycleTest, ATransferStillRunningWhenTheConsoleGoesIsAborted) {
    rig.internet.hold = true;
    {
        // Lives only in this block and borrows the rig's ports, which outlive it. Its destructor
        // must therefore withdraw the held transfer.
        FormConsole other(console.location(), ConsolePorts{&rig.window, &rig.windows, &rig.tray,
                                                           &rig.internet, &rig.clock});
        other.CommandStart_Click();
        EXPECT_EQ(rig.internet.heldCount(), 1u);
    }
    EXPECT_EQ(rig.internet.heldCount(), 0u) << "its answer would reach a console that is gone";
}

}  // namespace
