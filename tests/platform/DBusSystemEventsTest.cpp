// System events from a private bus with stand-ins for logind and
// NetworkManager that send the real signals, wrong ones, floods, and a bus
// that goes away.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QString>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/SystemBusStandIn.h"
#include "platform/DBusSystemEvents.h"
#include "tests/platform/PlatformTestSupport.h"

// Names in failure messages instead of bytes.
inline void PrintTo(SystemEvent event, std::ostream* out) {
    *out << (event == SystemEvent::ResumedFromSleep ? "ResumedFromSleep" : "NetworkBack");
}

namespace {

// A connection of its own to a bus, dropped with the object.
class BusConnection {
  public:
    explicit BusConnection(const std::string& address)
        : name_(QStringLiteral("test-bus-%1").arg(++count_)),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
    ~BusConnection() { QDBusConnection::disconnectFromBus(name_); }
    const QDBusConnection& get() const { return connection_; }

  private:
    static inline int count_ = 0;
    QString name_;
    QDBusConnection connection_;
};

// The adapter on a bus, recording its events and notes.
struct Listener {
    explicit Listener(const std::string& address) : bus(address) {
        events.subscribe([this](SystemEvent event) { heard.push_back(event); });
    }
    int count(SystemEvent kind) const {
        int n = 0;
        for (auto event : heard) {
            n += event == kind ? 1 : 0;
        }
        return n;
    }
    BusConnection bus;
    std::vector<std::string> notes;
    std::vector<SystemEvent> heard;
    DBusSystemEvents events{bus.get(), [this](const std::string& text) { notes.push_back(text); }};
};

class DBusSystemEventsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { EnsureCoreApplication(); }

    // Sends command, then a wake as a marker, and lets the events of both in.
    // The marker shows that the signals before it have been handled (the bus
    // keeps the order of one sender's messages); a short wait more lets in
    // those of another sender.
    static void sendAndSettle(SystemBusStandIn& bus, Listener& listener,
                              const std::string& command) {
        const int before = listener.count(SystemEvent::ResumedFromSleep);
        bus.send(command);
        bus.send("resume");
        ASSERT_TRUE(
            RunEventsUntil([&] { return listener.count(SystemEvent::ResumedFromSleep) > before; }));
        RunEventsFor(200);
    }
};

TEST_F(DBusSystemEventsTest, WakeAndGlobalConnectivityAreHeard) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    RunEventsFor(200);  // the match rules reach the bus

    bus.send("sleep");
    bus.send("resume");
    ASSERT_TRUE(RunEventsUntil([&] { return !listener.heard.empty(); }));
    bus.send("network 20");
    bus.send("network 70");
    ASSERT_TRUE(RunEventsUntil([&] { return listener.heard.size() == 2; }));
    EXPECT_EQ(listener.heard,
              (std::vector<SystemEvent>{SystemEvent::ResumedFromSleep, SystemEvent::NetworkBack}));
    EXPECT_TRUE(listener.notes.empty());
}

TEST_F(DBusSystemEventsTest, OnlyAChangeToGlobalConnectivityCounts) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    RunEventsFor(200);
    // 70 again, then local-only connectivity (60) and a connecting state (40):
    // none is the network coming back; 70 after them is.
    for (const char* command :
         {"network 70", "network 70", "network 60", "network 40", "network 70", "network 70"}) {
        bus.send(command);
    }
    sendAndSettle(bus, listener, "network 70");
    EXPECT_EQ(listener.count(SystemEvent::NetworkBack), 2);
    EXPECT_EQ(listener.count(SystemEvent::ResumedFromSleep), 1);
}

TEST_F(DBusSystemEventsTest, MalformedSignalsAndImpostorsAreIgnored) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    RunEventsFor(200);
    sendAndSettle(bus, listener, "malformed");
    // The marker alone.
    EXPECT_EQ(listener.heard, std::vector<SystemEvent>{SystemEvent::ResumedFromSleep});
    // Still listening afterwards.
    bus.send("network 70");
    EXPECT_TRUE(RunEventsUntil([&] { return listener.count(SystemEvent::NetworkBack) == 1; }));
}

TEST_F(DBusSystemEventsTest, AFloodOfNetworkChangesKeepsTheLoopTurning) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    RunEventsFor(200);
    sendAndSettle(bus, listener, "flood 1000");
    // Every return to 70 is reported; the console's debounce makes one check of them.
    EXPECT_EQ(listener.count(SystemEvent::NetworkBack), 500);
    EXPECT_EQ(listener.count(SystemEvent::ResumedFromSleep), 1);
}

TEST_F(DBusSystemEventsTest, ABusWithoutTheServicesIsNotedOnce) {
    SystemBusStandIn bus(false);
    Listener listener(bus.address());
    ASSERT_TRUE(RunEventsUntil([&] { return !listener.notes.empty(); }));
    RunEventsFor(200);
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_NE(listener.notes[0].find("logind"), std::string::npos) << listener.notes[0];
    EXPECT_NE(listener.notes[0].find("NetworkManager"), std::string::npos) << listener.notes[0];
}

TEST_F(DBusSystemEventsTest, NoBusAtAllIsNotedOnce) {
    Listener listener("unix:path=/nonexistent/quorvel-test-bus");
    RunEventsFor(100);
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_NE(listener.notes[0].find("no system bus"), std::string::npos) << listener.notes[0];
    EXPECT_TRUE(listener.heard.empty());
}

TEST_F(DBusSystemEventsTest, ABusThatGoesAwayIsNotedOnceAndNothingBreaks) {
    SystemBusStandIn bus;
    Listener listener(bus.address());
    RunEventsFor(200);
    bus.send("kill-bus");
    ASSERT_TRUE(RunEventsUntil([&] { return !listener.notes.empty(); }, 15000));
    RunEventsFor(200);
    ASSERT_EQ(listener.notes.size(), 1u);
    EXPECT_NE(listener.notes[0].find("went away"), std::string::npos) << listener.notes[0];
}

}  // namespace
