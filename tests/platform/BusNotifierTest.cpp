// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications against a real notification daemon (dunst) on a
// private session bus under Xvfb, both started by the test; the fallback to
// the tray balloon where no bus or no service answers; all on the core's loop.

#include "platform/BusNotifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/SystemBusStandIn.h"
#include "fixtures/TempDir.h"
#include "fixtures/XDesktop.h"
#include "tests/platform/LoopTestSupport.h"

namespace {

// What dunst received, oldest first: each notification's summary and body as
// the daemon got them (shown ones are moved into the history).
std::vector<std::pair<std::string, std::string>> Received(const XDesktop& desktop) {
    desktop.run("dunstctl close-all");
    const std::string lines = desktop.run(R"(dunstctl history | /usr/bin/python3 -c '
import json, sys
for entry in reversed(json.load(sys.stdin)["data"][0]):
    print(entry["summary"]["data"] + "\t" + entry["body"]["data"])
')");
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        const std::string line = lines.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        at = end + 1;
    }
    return out;
}

// A notifier on a loop of its own, recording what became of each notification.
struct Recorder {
    explicit Recorder(const std::string& address)
        : notifier(
              loop, address, [this](const Notification& n) { balloons.push_back(n); },
              [this](const std::string& text) { notes.push_back(text); }) {
        notifier.onDelivered = [this](std::uint32_t id) { delivered.push_back(id); };
        notifier.onFellBack = [this] { ++fallbacks; };
    }
    EventLoop loop;
    std::vector<Notification> balloons;
    std::vector<std::uint32_t> delivered;
    std::vector<std::string> notes;
    int fallbacks = 0;
    BusNotifier notifier;
};

TEST(BusNotifier, DunstReceivesEachNotificationAsPlainText) {
    XDesktop desktop({.notifications = true});
    Recorder record(desktop.busAddress());
    EXPECT_EQ(record.notifier.joins(), 0);  // a start-up with nothing to tell opens nothing
    // Sent before the bus is joined and the service said what it reads: they
    // wait, then go in order.
    record.notifier.notify(
        {"Quorvel: new public address",
         "The public address changed from 1.2.3.4 to 5.6.7.8 and was published."});
    record.notifier.notify({"Quorvel: check failed",
                            "The answer is not one address: \"<b>1.2.3.4</b> & 'x'\". The check "
                            "page must answer only the address."});
    ASSERT_TRUE(RunLoopUntil(record.loop, [&] { return record.delivered.size() == 2; }));
    record.notifier.notify({"Quorvel: working again", "The check works again."});
    // Bytes that are not UTF-8 arrive as replacement characters, not as a refusal.
    record.notifier.notify({"Quorvel: check failed", "bytes \xC5\xFF."});
    ASSERT_TRUE(RunLoopUntil(record.loop, [&] { return record.delivered.size() == 4; }));

    // dunst reads bodies as markup: what would be a tag arrives escaped, so
    // it shows as the characters they are.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Quorvel: new public address",
         "The public address changed from 1.2.3.4 to 5.6.7.8 and was published."},
        {"Quorvel: check failed",
         "The answer is not one address: &quot;&lt;b&gt;1.2.3.4&lt;/b&gt; &amp; &apos;x&apos;"
         "&quot;. The check page must answer only the address."},
        {"Quorvel: working again", "The check works again."},
        {"Quorvel: check failed", "bytes \xEF\xBF\xBD\xEF\xBF\xBD."},
    };
    EXPECT_EQ(Received(desktop), expected);
    EXPECT_TRUE(record.balloons.empty());
    EXPECT_EQ(record.fallbacks, 0);
    EXPECT_EQ(record.notifier.joins(), 1);
    EXPECT_TRUE(record.notes.empty());
}

TEST(BusNotifier, ServiceThatGoesAwayLeavesTheBalloon) {
    XDesktop desktop({.notifications = true});
    Recorder record(desktop.busAddress());
    record.notifier.notify({"Quorvel: new public address", "first"});
    ASSERT_TRUE(RunLoopUntil(record.loop, [&] { return record.delivered.size() == 1; }));
    desktop.stop();  // the daemon and its bus end, as at a session's end
    RunLoopFor(record.loop, 300);
    record.notifier.notify({"Quorvel: check failed", "second"});
    ASSERT_TRUE(RunLoopUntil(record.loop, [&] { return record.balloons.size() == 1; }));
    EXPECT_EQ(record.balloons[0].body, "second");
}

TEST(BusNotifier, WithoutAServiceTheBalloonShowsIt) {
    SystemBusStandIn bareBus(false);
    Recorder record(bareBus.address());
    record.notifier.notify({"Quorvel: check failed", "Timed out."});
    record.notifier.notify({"Quorvel: working again", "The check works again."});
    // notify only starts the call: the answer comes later, from the loop.
    EXPECT_TRUE(record.balloons.empty());
    ASSERT_TRUE(RunLoopUntil(record.loop, [&] { return record.balloons.size() == 2; }));
    EXPECT_EQ(record.balloons[0].title, "Quorvel: check failed");
    EXPECT_EQ(record.balloons[0].body, "Timed out.");
    EXPECT_EQ(record.balloons[1].title, "Quorvel: working again");
    EXPECT_TRUE(record.delivered.empty());
    EXPECT_TRUE(record.notes.empty());  // the bus answers; only the service is missing
}

TEST(BusNotifier, AServiceThatNeverAnswersFallsBackAfterTheCallsTimeOut) {
    SystemBusStandIn bus(false);
    bus.send("take org.freedesktop.Notifications");
    Recorder record(bus.address());
    Heartbeat heartbeat(record.loop);
    const std::int64_t start = EventLoop::nowMs();
    record.notifier.notify({"Quorvel: check failed", "Timed out."});
    ASSERT_TRUE(RunLoopUntil(
        record.loop, [&] { return record.balloons.size() == 1; },
        static_cast<int>(BusNotifier::kCallTimeout.count()) + 5000));
    EXPECT_GE(EventLoop::nowMs() - start, BusNotifier::kCallTimeout.count() - 100);
    EXPECT_EQ(record.balloons[0].body, "Timed out.");
    EXPECT_LT(heartbeat.longestGapMs(), 500);
}

TEST(BusNotifier, NoBusOrAStuckOneSendsItToTheBalloonSaidOnce) {
    TempDir dir;
    SilentBus silent(dir.file("silent"));
    SilentBus silentAfterAuthentication(dir.file("silent-auth"), true);
    SystemBusStandIn stopped(false);
    stopped.send("stop-bus");
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(silentAfterAuthentication.ok());
    struct Row {
        const char* name;
        std::string address;
        const char* why;
    };
    const Row rows[] = {
        {"no session bus", "", "no bus address"},
        {"nothing at the path", "unix:path=" + dir.file("none"), "nothing answers at"},
        {"a socket that never speaks", silent.address(), "did not answer within 3 s"},
        {"a socket silent after the authentication", silentAfterAuthentication.address(),
         "did not answer within 3 s"},
        {"a dbus-daemon under SIGSTOP", stopped.address(), "did not answer within 3 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder record(row.address);
        Heartbeat heartbeat(record.loop);
        record.notifier.notify({"Quorvel: check failed", "one"});
        record.notifier.notify({"Quorvel: working again", "two"});
        ASSERT_TRUE(RunLoopUntil(
            record.loop, [&] { return record.balloons.size() == 2; }, 8000));
        // The next one tries the bus again; the note stays one.
        record.notifier.notify({"Quorvel: check failed", "three"});
        ASSERT_TRUE(RunLoopUntil(
            record.loop, [&] { return record.balloons.size() == 3; }, 8000));
        EXPECT_EQ(record.balloons[2].body, "three");
        EXPECT_EQ(record.notifier.joins(), 2);
        ASSERT_EQ(record.notes.size(), 1u);
        EXPECT_NE(record.notes[0].find("no session bus answers ("), std::string::npos)
            << record.notes[0];
        EXPECT_NE(record.notes[0].find(row.why), std::string::npos) << record.notes[0];
        EXPECT_NE(record.notes[0].find("notifications show as the tray icon's balloon"),
                  std::string::npos);
        EXPECT_LT(heartbeat.longestGapMs(), 500);
    }
    stopped.send("continue-bus");
}

TEST(EscapeNotificationMarkup, EveryMarkupCharacterBecomesAnEntity) {
    EXPECT_EQ(EscapeNotificationMarkup("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&apos;c");
    EXPECT_EQ(EscapeNotificationMarkup("1.2.3.4"), "1.2.3.4");
}

TEST(ValidUtf8, WellFormedTextStaysAndEveryStrayByteIsReplaced) {
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past the range \xF4\x90\x80\x80",
         "past the range \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : rows) {
        EXPECT_EQ(ValidUtf8(in), out) << in;
    }
}

}  // namespace
