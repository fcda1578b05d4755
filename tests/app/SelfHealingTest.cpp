// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle heals by itself: failed checks are retried after 1, 2, 4 ...
// minutes, time asleep counts towards the interval, and waking from sleep or
// the network coming back brings a check within seconds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

class SelfHealingTest : public ConsoleFixture {
  protected:
    void SetUp() override { LoadCheckingEvery("60"); }
    // One tick a second of boot time.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            rig.bootClock.advanceSeconds(1);
            console.Timer1_Timer();
        }
    }
    // Ticks until the next fetch; the number of ticks, or -1 past limit.
    int ticksToNextFetch(int limit) {
        const auto before = fetches();
        for (int i = 1; i <= limit; ++i) {
            ticks(1);
            if (fetches() > before) {
                return i;
            }
        }
        return -1;
    }
    int entries(const std::string& status) const {
        int n = 0;
        for (auto at = console.LogDirect.find(status + "\r\n"); at != std::string::npos;
             at = console.LogDirect.find(status + "\r\n", at + 1)) {
            ++n;
        }
        return n;
    }
};

// --- retries ----------------------------------------------------------------

TEST_F(SelfHealingTest, AFailingPageIsRetriedAfterOneTwoFourMinutesThenTheIntervalResumes) {
    rig.internet.failFetches();
    console.CommandStart_Click();  // the first failure
    std::vector<int> waits;
    for (int i = 0; i < 3; ++i) {
        waits.push_back(ticksToNextFetch(4000));
    }
    EXPECT_EQ(waits, (std::vector<int>{60, 120, 240}));
    // Start's check makes two entries (the failed fetch's and Start's own);
    // each retry is a normal check with its one entry.
    EXPECT_EQ(entries("Erreur HTTP"), 2 + 3);

    rig.internet.answer("5.6.7.8");
    EXPECT_EQ(ticksToNextFetch(4000), 480);  // the retry that succeeds
    EXPECT_EQ(ticksToNextFetch(4000), 3600) << "after a success, the interval again";
}

TEST_F(SelfHealingTest, RetriesNeverWaitLongerThanTheInterval) {
    console.TTimer = " 2";
    rig.internet.failFetches();
    console.CommandStart_Click();
    std::vector<int> waits;
    for (int i = 0; i < 4; ++i) {
        waits.push_back(ticksToNextFetch(1000));
    }
    EXPECT_EQ(waits, (std::vector<int>{60, 120, 120, 120}));
}

TEST_F(SelfHealingTest, AFailedUploadIsAFailedCheckToo) {
    rig.internet.uploadsSucceed(false);
    console.CommandStart_Click();                 // a change whose upload fails
    ASSERT_EQ(entries("Erreur transfert !"), 2);  // the upload's entry and Start's own
    EXPECT_EQ(ticksToNextFetch(4000), 60);
    EXPECT_EQ(rig.internet.uploadCalls.size(), 2u) << "the pending upload is tried again";
    rig.internet.uploadsSucceed(true);
    EXPECT_EQ(ticksToNextFetch(4000), 120);
    EXPECT_EQ(entries("Transfert OK"), 1);
    EXPECT_EQ(ticksToNextFetch(4000), 3600);
}

// --- the boot clock -----------------------------------------------------------

TEST_F(SelfHealingTest, ACheckWhoseTimePassedDuringSleepRunsAtWake) {
    console.CommandStart_Click();
    ticks(10);
    const auto before = fetches();
    rig.bootClock.advanceSeconds(2 * 3600);  // asleep; no tick meanwhile
    console.Timer1_Timer();
    EXPECT_EQ(fetches(), before + 1);
    EXPECT_EQ(console.Compteur, 0);
    EXPECT_EQ(ticksToNextFetch(4000), 3600) << "then the interval as usual";
}

TEST_F(SelfHealingTest, TimeWhileStoppedDoesNotCount) {
    console.CommandStart_Click();  // Start, and its check
    ticks(100);
    console.CommandStart_Click();  // Stop
    rig.bootClock.advanceSeconds(5 * 3600);
    console.CommandStart_Click();  // Start again: its own check
    const auto before = fetches();
    ticks(1);
    EXPECT_EQ(fetches(), before) << "the hours while stopped brought no check";
    EXPECT_EQ(console.Compteur, 101);
}

// --- system events --------------------------------------------------------------

struct EventCase {
    const char* name;
    std::vector<SystemEvent> burst;
};

TEST_F(SelfHealingTest, AWakeOrTheNetworkBackBringsOneCheckWithinTenSeconds) {
    const std::vector<SystemEvent> flood(1000, SystemEvent::NetworkBack);
    const EventCase cases[] = {
        {"wake from sleep", {SystemEvent::ResumedFromSleep}},
        {"network back", {SystemEvent::NetworkBack}},
        {"wake, then the network", {SystemEvent::ResumedFromSleep, SystemEvent::NetworkBack}},
        {"a flood of network changes", flood},
    };
    console.CommandStart_Click();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ticks(20);
        const auto before = fetches();
        for (auto event : c.burst) {
            rig.systemEvents.send(event);
        }
        const int after = ticksToNextFetch(10);
        EXPECT_GE(after, 1);
        EXPECT_LE(after, 10);
        ticks(60);
        EXPECT_EQ(fetches(), before + 1) << "one check for the burst";
    }
}

// A storm of events against a failing page: 3,000 address changes in 53 s
// once made a fetch every 8 s. After a failure every event waits for the
// back-off; the network's return alone brings one retry sooner per wait.
TEST_F(SelfHealingTest, EventStormsAgainstAFailingPageWaitForTheBackOff) {
    const struct {
        const char* name;
        SystemEvent event;
        std::vector<int> waits;  // ticks from one fetch to the next
    } rows[] = {
        {"address changes", SystemEvent::AddressChanged, {60, 120, 240}},
        {"wakes", SystemEvent::ResumedFromSleep, {60, 120, 240}},
        // The storm's burst brings one retry at its longest wait (the tick
        // after 8 s); the next comes with the back-off, and then one burst
        // again: three fetches in ten minutes, as the others.
        {"network back", SystemEvent::NetworkBack, {9, 120, 9}},
        // The router's word needs no quiet: its one early retry comes at
        // the next tick, then the back-off holds it as the network's return.
        {"router announcements", SystemEvent::RouterAnnounced, {1, 120, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir place;
        ConsoleRig one(place.path());
        one.console.Load();
        one.console.TTimer = "60";
        one.internet.failFetches();
        one.console.CommandStart_Click();  // the first failure
        std::vector<int> waits;
        int sinceFetch = 0;
        std::size_t fetched = one.internet.fetchedUrls.size();
        // 57 events a second, as the kernel sent them, for ten minutes.
        for (int second = 1; second <= 600; ++second) {
            for (int i = 0; i < 57; ++i) {
                one.bootClock.ms += 17;
                (row.event == SystemEvent::AddressChanged ? one.addressEvents : one.systemEvents)
                    .send(row.event);
            }
            one.bootClock.ms += 1000 - 57 * 17;
            one.console.Timer1_Timer();
            ++sinceFetch;
            if (one.internet.fetchedUrls.size() > fetched) {
                fetched = one.internet.fetchedUrls.size();
                waits.push_back(sinceFetch);
                sinceFetch = 0;
            }
        }
        EXPECT_EQ(waits, row.waits);
    }
}

TEST_F(SelfHealingTest, TheNetworkBackAfterAFailureBringsTheRetryWithinSeconds) {
    rig.internet.failFetches();
    console.CommandStart_Click();
    ticks(5);
    rig.internet.answer("1.2.3.4");
    rig.systemEvents.send(SystemEvent::NetworkBack);
    const int after = ticksToNextFetch(60);
    EXPECT_GE(after, 1);
    EXPECT_LE(after, 3) << "not the minute of the back-off";
    EXPECT_EQ(console.controls.LabelIpCaption, "1.2.3.4");
}

TEST_F(SelfHealingTest, TheRouterAnnouncingANewAddressBringsTheCheckAtTheNextTick) {
    console.CommandStart_Click();
    ticks(20);
    const auto before = fetches();
    rig.internet.answer("203.0.113.10");
    rig.addressEvents.send(SystemEvent::RouterAnnounced);
    EXPECT_EQ(ticksToNextFetch(10), 1) << "not the quiet of a burst";
    EXPECT_EQ(console.controls.LabelIpCaption, "203.0.113.10");
    ticks(60);
    EXPECT_EQ(fetches(), before + 1);
}

TEST_F(SelfHealingTest, AnAnnouncementDuringACheckBringsOneMoreAfterIt) {
    // The running check may have asked the router before it changed.
    rig.internet.hold = true;
    console.CommandStart_Click();
    rig.addressEvents.send(SystemEvent::RouterAnnounced);
    rig.internet.completeAll();
    rig.internet.hold = false;
    EXPECT_EQ(ticksToNextFetch(10), 1);
    ticks(50);
    EXPECT_EQ(fetches(), 2u);
}

TEST_F(SelfHealingTest, EachCheckTellsTheEventSourcesItsIpv4Address) {
    rig.internet.answer("203.0.113.9");
    console.CommandStart_Click();
    rig.internet.failFetches();
    rig.systemEvents.send(SystemEvent::NetworkBack);
    ASSERT_GT(ticksToNextFetch(10), 0);
    // A failed check knows no address: any the router announces is news.
    EXPECT_EQ(rig.addressEvents.checkedAddresses, (std::vector<std::string>{"203.0.113.9", ""}));
    EXPECT_EQ(rig.systemEvents.checkedAddresses, rig.addressEvents.checkedAddresses);
}

TEST_F(SelfHealingTest, AnEventDuringACheckStartsNoSecondCheck) {
    rig.internet.hold = true;
    console.CommandStart_Click();
    rig.systemEvents.send(SystemEvent::ResumedFromSleep);
    ticks(5);
    rig.internet.completeAll();
    ticks(60);
    EXPECT_EQ(fetches(), 1u);
}

TEST_F(SelfHealingTest, EventsWhileStoppedBringNothing) {
    rig.systemEvents.send(SystemEvent::NetworkBack);
    console.CommandStart_Click();
    const auto before = fetches();
    ticks(60);
    EXPECT_EQ(fetches(), before);
}

}  // namespace
