// SPDX-License-Identifier: GPL-3.0-or-later
// System events from a private bus with stand-ins for logind and
// NetworkManager that send the real signals, wrong ones, floods, and a bus
// that goes away or stops answering; all on the core's loop.

#include "platform/SystemBusEvents.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixtures/SystemBusStandIn.h"
#include "fixtures/TempDir.h"
#include "tests/platform/LoopTestSupport.h"

// Names in failure messages instead of bytes.
inline void PrintTo(SystemEvent event, std::ostream* out) {
    *out << (event == SystemEvent::ResumedFromSleep ? "ResumedFromSleep" : "NetworkBack");
}

namespace {

// The adapter on a bus, recording its events and notes.
struct Listener {
    explicit Listener(const std::string& address)
        : events(loop, address, [this](const std::string& text) { notes.push_back(text); }) {
        events.subscribe([this](SystemEvent event) { heard.push_back(event); });
    }
    int count(SystemEvent kind) const {
        int n = 0;
        for (auto event : heard) {
            n += event == kind ? 1 : 0;
        }
        return n;
    }
    // Until the match rules are on the bus.
    bool listen() {
        return RunLoopUntil(loop, [this] { return events.listening(); });
    }
    EventLoop loop;
    std::vector<std::string> notes;
    std::vector<SystemEvent> heard;
    SystemBusEvents events;
};

// Sends command, then a wake as a marker, and lets the events of both in.
// The marker shows that the signals before it have been handled (the bus
// keeps the order of one sender's messages); a short wait more lets in those
// of another sender.
void SendAndSettle(SystemBusStandIn& bus, Listener& listener, const std::string& command) {
    const int before = listener.count(SystemEvent::ResumedFromSleep);
    bus.send(command);
    bus.send("resume");
    ASSERT_TRUE(RunLoopUntil(
        listener.loop, [&] { return listener.count(SystemEvent::ResumedFromSleep) > before; }));
    RunLoopFor(listener.loop, 200);
}

TEST(SystemBusEvents, WakeAndGlobalConnectivityAreHeard) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    ASSERT_TRUE(listener.listen());

    bus.send("sleep");
    bus.send("resume");
    ASSERT_TRUE(RunLoopUntil(listener.loop, [&] { return !listener.heard.empty(); }));
    bus.send("network 20");
    bus.send("network 70");
    ASSERT_TRUE(RunLoopUntil(listener.loop, [&] { return listener.heard.size() == 2; }));
    RunLoopFor(listener.loop, 100);
    EXPECT_EQ(listener.heard,
              (std::vector<SystemEvent>{SystemEvent::ResumedFromSleep, SystemEvent::NetworkBack}));
    EXPECT_TRUE(listener.notes.empty());
}

TEST(SystemBusEvents, OnlyAChangeToGlobalConnectivityCounts) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    ASSERT_TRUE(listener.listen());
    // 70 again, then local-only connectivity (60) and a connecting state (40):
    // none is the network coming back; 70 after them is.
    for (const char* command :
         {"network 70", "network 70", "network 60", "network 40", "network 70", "network 70"}) {
        bus.send(command);
    }
    SendAndSettle(bus, listener, "network 70");
    EXPECT_EQ(listener.count(SystemEvent::NetworkBack), 2);
    EXPECT_EQ(listener.count(SystemEvent::ResumedFromSleep), 1);
}

TEST(SystemBusEvents, MalformedSignalsAndImpostorsAreIgnored) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    ASSERT_TRUE(listener.listen());
    SendAndSettle(bus, listener, "malformed");
    // The marker alone.
    EXPECT_EQ(listener.heard, std::vector<SystemEvent>{SystemEvent::ResumedFromSleep});
    // Still listening afterwards.
    bus.send("network 70");
    EXPECT_TRUE(
        RunLoopUntil(listener.loop, [&] { return listener.count(SystemEvent::NetworkBack) == 1; }));
}

TEST(SystemBusEvents, AFloodOfNetworkChangesKeepsTheLoopTurning) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    ASSERT_TRUE(listener.listen());
    Heartbeat heartbeat(listener.loop);
    SendAndSettle(bus, listener, "flood 1000");
    // Every return to 70 is reported; the console's debounce makes one check of them.
    EXPECT_EQ(listener.count(SystemEvent::NetworkBack), 500);
    EXPECT_EQ(listener.count(SystemEvent::ResumedFromSleep), 1);
    EXPECT_LT(heartbeat.longestGapMs(), 500);
}

TEST(SystemBusEvents, WhatIsMissingIsNotedOnce) {
    SystemBusStandIn bare(false);
    TempDir dir;
    SilentBus silent(dir.file("silent"));
    ASSERT_TRUE(silent.ok());
    SilentBus silentAfterHello(dir.file("silent-hello"), true, true);
    ASSERT_TRUE(silentAfterHello.ok());
    struct Row {
        const char* name;
        std::string address;
        std::vector<std::string> said;
    };
    const Row rows[] = {
        {"a bus without the services",
         bare.address(),
         {"NetworkManager and logind not on the system bus"}},
        {"no bus at all", "unix:path=/nonexistent/quorvel-test-bus", {"no system bus ("}},
        {"a bus that never answers",
         silent.address(),
         {"the system bus does not answer (", "within 3 s", "checks follow the interval only"}},
        // Not "not on the bus": nobody knows whether they are.
        {"a bus that answers Hello and then falls silent",
         silentAfterHello.address(),
         {"the system bus did not answer whether NetworkManager and logind are on it", "within 3 s",
          "checks follow the interval only"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Listener listener(row.address);
        Heartbeat heartbeat(listener.loop);
        ASSERT_TRUE(RunLoopUntil(listener.loop, [&] { return !listener.notes.empty(); }));
        RunLoopFor(listener.loop, 200);
        ASSERT_EQ(listener.notes.size(), 1u);
        EXPECT_EQ(listener.notes[0].find("not on the system bus") != std::string::npos,
                  row.address == bare.address())
            << listener.notes[0];
        for (const std::string& part : row.said) {
            EXPECT_NE(listener.notes[0].find(part), std::string::npos) << listener.notes[0];
        }
        EXPECT_TRUE(listener.heard.empty());
        EXPECT_LT(heartbeat.longestGapMs(), 500);
    }
}

TEST(SystemBusEvents, ABusThatGoesAwayIsNotedOnceAndNothingBreaks) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    ASSERT_TRUE(listener.listen());
    bus.send("kill-bus");
    ASSERT_TRUE(RunLoopUntil(
        listener.loop, [&] { return !listener.notes.empty(); }, 15000));
    RunLoopFor(listener.loop, 200);
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_NE(listener.notes[0].find("went away"), std::string::npos) << listener.notes[0];
}

}  // namespace
