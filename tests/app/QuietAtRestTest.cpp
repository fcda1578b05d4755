// SPDX-License-Identifier: GPL-3.0-or-later
// A console at rest asks for no tick before it has something to do: the next
// check, the end of a burst of system events, or what a tick shows (the LED of
// a console on screen, the alarm's blink). The counter keeps the meaning it
// has with a tick every second.
#include <gtest/gtest.h>

#include <chrono>

#include "app/Startup.h"
#include "base/EventLoop.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"
#include "ui/ModuleIconTray.h"

namespace {

constexpr std::int64_t kSecondMs = 1000;

class QuietAtRest : public ::testing::Test {
  protected:
    TempDir dir;
    FakeTickTimer ticks;
    ConsoleRig rig{dir.path(), "quorvel", RigPorts{.ticks = &ticks}};
    FormConsole& console = rig.console;

    // Loaded, checking every two minutes, hidden, the alarm of the first
    // publication cleared and its blink undone: at rest.
    void SetUp() override {
        console.Load();
        console.TTimer = "2";
        rig.internet.answer("1.2.3.4");
        console.CommandStart_Click();
        ASSERT_EQ(console.FlagAlarme, 1);
        EXPECT_EQ(asked(), kSecondMs) << "the alarm blinks the tray icon every second";
        console.LabelIp_Click();
        fire();  // the blink's last phase undone
        ASSERT_EQ(console.controls.LabelIpBackColor, kColourButtonFace);
        ASSERT_EQ(console.Compteur, 1);
    }
    std::int64_t asked() const { return ticks.delayMs.value_or(-1); }
    // The tick asked for comes.
    void fire() { ticks.fire(rig.bootClock); }
    std::size_t fetches() const { return rig.internet.fetchedUrls.size(); }
};

TEST_F(QuietAtRest, TheNextTickIsTheNextCheckAndItChecks) {
    EXPECT_EQ(asked(), 119 * kSecondMs);
    fire();
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(console.Compteur, 0);
    EXPECT_EQ(asked(), 120 * kSecondMs) << "the same address: no alarm, at rest again";
    fire();
    EXPECT_EQ(fetches(), 3u);
}

TEST_F(QuietAtRest, StopAndStartKeepTheCounter) {
    rig.bootClock.advanceSeconds(60);  // no tick in between
    console.CommandStart_Click();      // Stop
    EXPECT_EQ(asked(), -1) << "checking off: no tick at all";
    rig.bootClock.advanceSeconds(600);  // stopped time never counts
    console.CommandStart_Click();       // Start checks at once, the counter kept
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(console.Compteur, 61);
    EXPECT_EQ(asked(), kSecondMs) << "Stop left the idle picture: the tick puts the on one";
    fire();
    EXPECT_EQ(rig.tray.calls.back().icon, kIconOn);
    EXPECT_EQ(asked(), 58 * kSecondMs);
    fire();
    EXPECT_EQ(fetches(), 3u);
}

TEST_F(QuietAtRest, AChangedIntervalTakesEffectAtOnce) {
    console.timing_Click(60);
    EXPECT_EQ(asked(), 3599 * kSecondMs);
    rig.bootClock.advanceSeconds(300);
    console.timing_Click(2);  // its two minutes have passed
    EXPECT_EQ(asked(), 0);
    fire();
    EXPECT_EQ(fetches(), 2u);
}

TEST_F(QuietAtRest, AnOverdueCheckAfterSleepRunsAtTheWakingTick) {
    rig.bootClock.advanceSeconds(3600);  // asleep past the due time
    ticks.fireNow();                     // the boot clock's timer comes at wake
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(asked(), 120 * kSecondMs);
}

TEST_F(QuietAtRest, ABurstOfEventsBringsOneTickWhenItIsOver) {
    rig.bootClock.ms += 300;
    rig.systemEvents.send(SystemEvent::NetworkBack);
    // The tick after two quiet seconds, on the seconds counted from the last.
    EXPECT_EQ(asked(), 3 * kSecondMs - 300);
    rig.bootClock.ms += 1500;
    rig.addressEvents.send(SystemEvent::AddressChanged);
    EXPECT_EQ(asked(), 4 * kSecondMs - 1800);
    fire();
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(asked(), 120 * kSecondMs);
}

TEST_F(QuietAtRest, AFailedCheckIsRetriedFromTheFailure) {
    rig.internet.failFetches();
    rig.bootClock.advanceSeconds(30);
    console.checkNow();
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(asked(), 60 * kSecondMs) << "the first retry, a minute after the failure";
}

TEST_F(QuietAtRest, AConsoleOnScreenTicksEverySecondUntilHidden) {
    console.mPopRestore_Click();
    ASSERT_TRUE(rig.window.visible);
    EXPECT_EQ(asked(), kSecondMs) << "the LED blinks";
    const std::uint32_t led = console.controls.Led1BackColor;
    fire();
    EXPECT_NE(console.controls.Led1BackColor, led);
    EXPECT_EQ(asked(), kSecondMs);
    console.mpopcache_Click();
    EXPECT_EQ(asked(), 118 * kSecondMs);
}

// Shown and hidden again between two ticks of its rest, the console ticks at
// once and then every second, on the seconds counted from Start: the check
// still falls on its second.
TEST_F(QuietAtRest, ShowingTheConsoleLosesNoTimeOfTheCount) {
    const std::int64_t started = rig.bootClock.ms - kSecondMs;  // the tick of SetUp
    for (int show = 0; show < 5; ++show) {
        rig.bootClock.ms += 10 * kSecondMs + 900;  // between two whole seconds
        console.mPopRestore_Click();
        ASSERT_EQ(asked(), 0) << "the LED shows at once";
        fire();
        EXPECT_EQ(asked(), 100) << "the next tick on the next whole second";
        fire();
        console.mpopcache_Click();
    }
    for (int tick = 0; tick < 200 && fetches() == 1; ++tick) {
        fire();
    }
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(rig.bootClock.ms - started, 120 * kSecondMs);
}

TEST_F(QuietAtRest, ANewAlarmBlinksEverySecond) {
    rig.internet.answer("5.6.7.8");
    console.checkNow();
    ASSERT_EQ(console.FlagAlarme, 1);
    ASSERT_EQ(console.controls.LabelIpBackColor, kColourRed) << "the check's own tick";
    for (std::uint32_t colour : {kColourButtonFace, kColourRed, kColourButtonFace}) {
        EXPECT_EQ(asked(), kSecondMs);
        fire();
        EXPECT_EQ(console.controls.LabelIpBackColor, colour);
    }
    console.LabelIp_Click();
    EXPECT_EQ(asked(), kSecondMs) << "the blink's last phase to undo";
    fire();
    EXPECT_EQ(asked(), 116 * kSecondMs);
}

TEST_F(QuietAtRest, ExitAsksForNoMoreTicks) {
    console.endSession();
    EXPECT_EQ(asked(), -1);
}

// Auto start with the console hidden and no alarm: the first check's end
// leaves the tray with the idle picture under the "on" tip. The tick one
// second later shows the picture of the check's outcome; only then is the
// console at rest until the next check (or retry).
TEST(QuietAtRestFromStart, TheFirstTickShowsTheOutcomeInTheTrayAfterOneSecond) {
    struct Row {
        const char* what;
        bool fetchFails;
        std::uint32_t picture;
        std::int64_t restMs;  // the tick asked for once the picture is shown
    };
    for (const Row& row : {Row{"the address as published", false, kIconOn, 3599 * kSecondMs},
                           Row{"a failed fetch", true, kIconFailed, 59 * kSecondMs}}) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        FakeTickTimer ticks;
        ConsoleRig rig{dir.path(), "quorvel", RigPorts{.ticks = &ticks}};
        WriteFileBytes(dir.file("IP_Actu.php"), "1.2.3.4\r\n");
        rig.writeSettings(SettingsWith("TTimer=60\r\nStart Auto=Vrai\r\nMinimize=Vrai\r\n"));
        if (row.fetchFails) {
            rig.internet.failFetches();
        } else {
            rig.internet.answer("1.2.3.4");
        }
        rig.console.Load();
        ASSERT_FALSE(rig.window.visible);
        ASSERT_EQ(rig.console.FlagAlarme, 0);
        ASSERT_FALSE(rig.tray.calls.empty());
        EXPECT_EQ(rig.tray.calls.back().icon, kIconIdle);
        EXPECT_EQ(rig.tray.calls.back().tip.rfind("Quorvel - ON", 0), 0u);
        EXPECT_EQ(ticks.delayMs.value_or(-1), kSecondMs) << "the tray's picture is due";
        ticks.fire(rig.bootClock);
        EXPECT_EQ(rig.tray.calls.back().icon, row.picture);
        EXPECT_EQ(ticks.delayMs.value_or(-1), row.restMs) << "nothing more to show: at rest";
        EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u);
    }
}

// The ticks on a real loop: a new request replaces the one before.
TEST(LoopTickTimer, TicksOnceAtTheLastRequestAndNotAfterStop) {
    EventLoop loop;
    ASSERT_TRUE(loop.ok()) << loop.problem();
    LoopTickTimer timer(loop);
    int first = 0;
    int second = 0;
    timer.tickAfter(5, [&first] { ++first; });
    timer.tickAfter(20, [&second] { ++second; });
    loop.after(std::chrono::milliseconds(200), [&loop] { loop.quit(0); });
    loop.run();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    timer.tickAfter(5, [&first] { ++first; });
    timer.stopTicks();
    loop.after(std::chrono::milliseconds(50), [&loop] { loop.quit(0); });
    loop.run();
    EXPECT_EQ(first, 0);
}

}  // namespace
