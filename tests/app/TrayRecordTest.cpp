// SPDX-License-Identifier: GPL-3.0-or-later
// The tray record: its tip field, the mouse message code carried in X and
// what each code does, and what the tray receives across a run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"
#include "ui/ModuleIconTray.h"

namespace {

// --- The tip field ---------------------------------------------------------

TEST(TrayTip, FilledCutAndShownUpToTheNul) {
    struct Row {
        const char* what;
        std::string tip;
        std::string shown;  // what the shell shows
        bool nul;           // whether the field keeps its NUL
    };
    const std::string s63(63, 'a');
    const std::string s64(64, 'b');
    const std::string s70 = std::string(64, 'c') + "dddddd";
    for (const Row& row : {
             Row{"short", "Quorvel - OFF", "Quorvel - OFF", true},
             Row{"63 characters", s63, s63, true},
             Row{"64 characters", s64, s64, false},
             Row{"longer", s70, std::string(64, 'c'), false},
             Row{"CR LF", "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07",
                 "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07", true},
             Row{"empty", "", "", true},
         }) {
        SCOPED_TRACE(row.what);
        NOTIFYICONDATA record;
        // Filled with a letter that the expected texts do not contain, so a byte that FillTip
        // leaves untouched shows up below.
        std::memset(record.szTip, 'x', sizeof(record.szTip));
        FillTip(record, row.tip);
        EXPECT_EQ(TipText(record), row.shown);
        // The part of the tip that fits: all 13 characters of "Quorvel - OFF", but 64 of the 70 in
        // the longer row.
        const std::size_t used = std::min<std::size_t>(row.tip.size(), 64);
        EXPECT_EQ(std::string(record.szTip, used), row.tip.substr(0, used));
        // A tip shorter than the field is followed by one NUL and then by spaces to the end.
        // "Quorvel - OFF" has its NUL at position 13 and spaces from 14 to 63; with 63 characters
        // the NUL takes the last position and no space is left. From 64 characters on the text
        // fills the field and there is no NUL, so a reader must stop at the field's length.
        if (row.nul) {
            EXPECT_EQ(record.szTip[row.tip.size()], '\0');
            for (std::size_t i = row.tip.size() + 1; i < 64; ++i) {
                EXPECT_EQ(record.szTip[i], ' ') << "position " << i;
            }
        } else {
            EXPECT_EQ(std::memchr(record.szTip, '\0', 64), nullptr);
        }
    }
}

TEST(TrayTip, AFailureIsNamedWithItsCauseInShort) {
    struct Row {
        const char* cause;
        const char* shown;  // the third line of the tip
    };
    const Row rows[] = {
        {"Timed out: a:80 did not answer in time. Check that the server is up.", "Timed out"},
        {"Connection refused by www.example.org:80: no server listens there.",
         "Connection refused"},
        {"Login refused by ftp:21 (530 Login incorrect).", "Login refused by ftp:21"},
        {"HTTP status 404 from the check page. No page at this address.", "HTTP status 404"},
        {"Name not found: \"x.test\" is not a known host.", "Name not found"},
        {"The answer is not one address: \"<html>\". The check page must answer only it.",
         "Answer is not one address"},
        {"the server refused the log-in: 530 Login incorrect; check Login and Password",
         "Server refused the log-in"},
        {"Certificate not trusted for ftp.example.org:21 (self-signed).",
         "Certificate not trusted"},
        {"the server refused to change to the directory /a/very/long/directory (550)",
         "Server refused to change..."},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cause);
        const std::string tip = FailureTip("Check failed", "09:05:07", row.cause);
        const std::string head = "Quorvel - ON\r\nCheck failed 09:05:07";
        // An empty cause adds no third line, and no line break at the end either.
        EXPECT_EQ(tip, row.shown == nullptr ? head : head + "\r\n" + row.shown);
        EXPECT_LE(tip.size(), 64u);
        NOTIFYICONDATA record;
        FillTip(record, tip);
        EXPECT_EQ(TipText(record), tip) << "the whole tip shows";
    }
}

// --- The mouse message code ------------------------------------------------

TEST(TrayMessages, DecodeInTwipsAndInPixels) {
    // The second argument tells the unit of X: with 1 it is divided by the twips per pixel, so 514
    // arrives as 7710 at 15 and as 6168 at 12. With 3 it is taken as it stands and the last
    // argument has no effect.
    for (int code = 512; code <= 521; ++code) {
        const auto x = static_cast<float>(code);
        EXPECT_EQ(DecodeMouseMessage(x * 15.0f, 1, 15.0f), code) << "twips at 96 DPI";
        EXPECT_EQ(DecodeMouseMessage(x * 12.0f, 1, 12.0f), code) << "twips at 120 DPI";
        EXPECT_EQ(DecodeMouseMessage(x, 3, 15.0f), code) << "pixels";
    }
    // Halves go to the even neighbour.
    EXPECT_EQ(DecodeMouseMessage(514.5f, 3, 15.0f), 514);
    // 515.5 lies halfway and goes up to 516, as 514.5 went down to 514; 513.6 is no half and
    // simply goes to the nearest, 514.
    EXPECT_EQ(DecodeMouseMessage(515.5f, 3, 15.0f), 516);
    EXPECT_EQ(DecodeMouseMessage(513.6f * 15.0f, 1, 15.0f), 514);
    // The bare window surface stays far below every code.
    EXPECT_LT(DecodeMouseMessage(2715.0f, 1, 15.0f), 512);
}

TEST(TrayMessages, EachCodeDispatchedAsTheConsoleSays) {
    struct Row {
        int code;
        bool visibleBefore;
        bool visibleAfter;
        int popups;
    };
    // 514 switches between shown and hidden, 515 shows the window whatever its state, and 517
    // opens the pop-up menu without touching the window.
    std::vector<Row> rows = {{514, true, false, 0}, {514, false, true, 0},  {515, true, true, 0},
                             {515, false, true, 0}, {517, false, false, 1}, {517, true, true, 1}};
    // The other codes must do nothing, which is checked from both states because a show or a hide
    // would go unnoticed in one of them.
    for (int code : {512, 513, 516, 518, 519, 520, 521}) {
        rows.push_back({code, true, true, 0});
        rows.push_back({code, false, false, 0});
    }
    for (const Row& row : rows) {
        for (bool pixels : {false, true}) {
            SCOPED_TRACE(std::to_string(row.code) + (pixels ? " as pixels" : " as twips"));
            TempDir dir;
            ConsoleRig rig(dir.path());
            rig.window.visible = row.visibleBefore;
            // Starts minimised so that a restore can be seen.
            rig.window.minimised = true;
            // The console's unit is twips: X in pixels is read as twips there.
            const float x = static_cast<float>(row.code) * (pixels ? 1.0f : 15.0f);
            rig.console.Form_MouseMove(0, 0, x, 0);
            // Sent as pixels, 514 is divided by 15 all the same and becomes 34, far below the
            // codes, so nothing may change.
            const bool acted = !pixels;
            EXPECT_EQ(rig.window.visible, acted ? row.visibleAfter : row.visibleBefore);
            EXPECT_EQ(rig.window.popups, acted ? row.popups : 0);
            // 514 restores the normal state even when the click hides the window, so the state
            // before plays no part here.
            const bool shows = acted && (row.code == 514 || row.code == 515);
            EXPECT_EQ(rig.window.minimised, !shows) << "left clicks restore the normal state";
        }
    }
}

// --- What the tray receives across a run -------------------------------------

TEST(TraySequence, StartTicksAlarmHttpErrorAndStop) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    FormConsole& console = rig.console;
    const std::string when = ShortDate(rig.clock.when) + " " + LongTime(rig.clock.when);
    const std::string onTip = "Quorvel - ON\r\nLast test\r\n" + when;
    std::size_t seen = 0;
    // Takes the recorded calls one by one in order, and noMore then proves that none was left
    // over. The assertion guards the index; when it fails it leaves only this lambda, and the test
    // goes on.
    auto next = [&rig, &seen](std::uint32_t message, std::uint32_t icon, const std::string& tip) {
        ASSERT_LT(seen, rig.tray.calls.size()) << "no call where one was due";
        const TrayCall& call = rig.tray.calls[seen++];
        EXPECT_EQ(call.message, message);
        EXPECT_EQ(call.icon, icon);
        EXPECT_EQ(call.tip, tip);
        EXPECT_EQ(call.record.uFlags, 7u);
    };
    auto noMore = [&rig, &seen] { EXPECT_EQ(rig.tray.calls.size(), seen); };

    console.Load();
    next(NIM_ADD, kIconIdle, "Quorvel - OFF");
    noMore();

    // Start finds a change: the tip is on at once, the icon one tick later.
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    next(NIM_MODIFY, kIconIdle, onTip);
    noMore();
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, onTip);
    // Clicking the address ends the alarm, so the ticks after it no longer alternate and both show
    // the working icon.
    console.LabelIp_Click();
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    noMore();

    // A periodic check with the HTTP error: the tip names the failure, its
    // time and its cause, and the icon turns to the failure picture.
    rig.clock.when.tm_min += 2;
    const std::string failedAt = LongTime(rig.clock.when);
    rig.internet.failFetches();
    auto periodicCheck = [&console] {
        // Sets the counter one second short of the next check, so a single tick brings it due.
        // That tick sends two calls: the end of the check changes the tip and keeps the icon shown
        // last, then the tick sets the icon.
        console.Compteur = static_cast<std::int32_t>(console.nextCheckAfterSeconds()) - 1;
        console.Timer1_Timer();
    };
    periodicCheck();
    const std::string failedTip =
        "Quorvel - ON\r\nCheck failed " + failedAt + "\r\nCheck page cannot be rea...";
    next(NIM_MODIFY, kIconOn, failedTip);      // the end of the check
    next(NIM_MODIFY, kIconFailed, failedTip);  // the tick's icon
    noMore();
    EXPECT_EQ(console.controls.LabelIpCaption, "Erreur HTTP");
    // The alarm still blinks with its own picture; between, the failure one.
    console.FlagAlarme = 1;
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, failedTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconFailed, failedTip);
    console.FlagAlarme = 0;

    // A failed upload is a failure too; the retry that publishes ends it.
    rig.internet.answer("5.6.7.8");
    rig.internet.uploadsSucceed(false);
    periodicCheck();
    const std::string uploadTip =
        "Quorvel - ON\r\nUpload failed " + failedAt + "\r\nServer refused the upload";
    // The failure picture is still the one from before. The new address has raised the alarm, so
    // the tick's icon is the alarm's although the upload failed.
    next(NIM_MODIFY, kIconFailed, uploadTip);
    next(NIM_MODIFY, kIconAlarm, uploadTip);
    rig.internet.uploadsSucceed(true);
    // Without this click the alarm would go on blinking and hide whether the working icon comes
    // back.
    console.LabelIp_Click();
    periodicCheck();
    // Built anew because the clock has moved since onTip was made.
    const std::string workingTip = "Quorvel - ON\r\nLast test\r\n" + ShortDate(rig.clock.when) +
                                   " " + LongTime(rig.clock.when);
    next(NIM_MODIFY, kIconAlarm, workingTip);
    next(NIM_MODIFY, kIconOn, workingTip);
    noMore();

    // Stop: off, with the idle icon, even with the alarm showing.
    console.FlagAlarme = 1;
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, workingTip);
    console.CommandStart_Click();
    next(NIM_MODIFY, kIconIdle, "Quorvel - OFF");
    noMore();

    console.Unload();
    // The unload adds exactly one call to those already taken.
    ASSERT_EQ(rig.tray.calls.size(), seen + 1);
    EXPECT_EQ(rig.tray.calls.back().message, NIM_DELETE);
}

}  // namespace
