// Desktop notifications against a real notification daemon (dunst) on a
// private session bus under Xvfb, both started by the test, and the fallback
// to the tray balloon where no service runs.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "fixtures/XDesktop.h"
#include "platform/DBusNotifier.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

// A private session bus, with dunst on an X server of its own when asked.
class DesktopSession {
  public:
    explicit DesktopSession(bool withDunst) : desktop_({.notifications = withDunst}) {
        static int count = 0;
        connectionName_ = QStringLiteral("test-bus-%1").arg(++count);
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(desktop_.busAddress()), connectionName_));
    }
    ~DesktopSession() {
        bus_.reset();
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    QDBusConnection& bus() { return *bus_; }
    void stop() { desktop_.stop(); }

    // What dunst received, oldest first: each notification's summary and
    // body as the daemon got them (shown ones are moved into the history).
    std::vector<std::pair<std::string, std::string>> received() const {
        desktop_.run("dunstctl close-all");
        const QJsonDocument history =
            QJsonDocument::fromJson(QByteArray::fromStdString(desktop_.run("dunstctl history")));
        std::vector<std::pair<std::string, std::string>> out;
        const QJsonArray entries = history.object()["data"].toArray().at(0).toArray();
        for (const auto& value : entries) {
            const QJsonObject entry = value.toObject();
            out.insert(out.begin(), {entry["summary"].toObject()["data"].toString().toStdString(),
                                     entry["body"].toObject()["data"].toString().toStdString()});
        }
        return out;
    }

  private:
    XDesktop desktop_;
    QString connectionName_;
    std::unique_ptr<QDBusConnection> bus_;
};

struct Recorder {
    std::vector<Notification> balloons;
    std::vector<uint> delivered;
    int fallbacks = 0;
    void watch(DBusNotifier& notifier) {
        QObject::connect(&notifier, &DBusNotifier::delivered,
                         [this](uint id) { delivered.push_back(id); });
        QObject::connect(&notifier, &DBusNotifier::fellBack, [this] { ++fallbacks; });
    }
    DBusNotifier::Fallback balloon() {
        return [this](const Notification& n) { balloons.push_back(n); };
    }
};

class NotificationTest : public ::testing::Test {
  protected:
    void SetUp() override { EnsureCoreApplication(); }
    Recorder record;
};

TEST_F(NotificationTest, DunstReceivesEachNotificationAsPlainText) {
    DesktopSession desktop(true);
    DBusNotifier notifier(desktop.bus(), record.balloon());
    record.watch(notifier);
    // Sent before the service said what it reads: they wait, then go in order.
    notifier.notify({"Quorvel: new public address",
                     "The public address changed from 1.2.3.4 to 5.6.7.8 and was published."});
    notifier.notify({"Quorvel: check failed",
                     "The answer is not one address: \"<b>1.2.3.4</b> & 'x'\". The check page "
                     "must answer only the address."});
    ASSERT_TRUE(RunEventsUntil([&] { return record.delivered.size() == 2; }));
    notifier.notify({"Quorvel: working again", "The check works again."});
    ASSERT_TRUE(RunEventsUntil([&] { return record.delivered.size() == 3; }));

    // dunst reads bodies as markup: what would be a tag arrives escaped, so
    // it shows as the characters they are.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Quorvel: new public address",
         "The public address changed from 1.2.3.4 to 5.6.7.8 and was published."},
        {"Quorvel: check failed",
         "The answer is not one address: &quot;&lt;b&gt;1.2.3.4&lt;/b&gt; &amp; &apos;x&apos;"
         "&quot;. The check page must answer only the address."},
        {"Quorvel: working again", "The check works again."},
    };
    EXPECT_EQ(desktop.received(), expected);
    EXPECT_TRUE(record.balloons.empty());
    EXPECT_EQ(record.fallbacks, 0);
}

TEST_F(NotificationTest, WithoutAServiceTheBalloonShowsIt) {
    DesktopSession bareBus(false);
    DBusNotifier notifier(bareBus.bus(), record.balloon());
    record.watch(notifier);
    notifier.notify({"Quorvel: check failed", "Timed out."});
    notifier.notify({"Quorvel: working again", "The check works again."});
    // notify only starts the call: the answer comes later, from the loop.
    EXPECT_TRUE(record.balloons.empty());
    ASSERT_TRUE(RunEventsUntil([&] { return record.balloons.size() == 2; }));
    EXPECT_EQ(record.balloons[0].title, "Quorvel: check failed");
    EXPECT_EQ(record.balloons[0].body, "Timed out.");
    EXPECT_EQ(record.balloons[1].title, "Quorvel: working again");
    EXPECT_TRUE(record.delivered.empty());
}

TEST_F(NotificationTest, WithoutABusTheBalloonShowsItAtOnce) {
    TempDir dir;
    const QString name = QStringLiteral("no-bus");
    {
        QDBusConnection none = QDBusConnection::connectToBus(
            QString::fromStdString("unix:path=" + dir.file("nobody-listens")), name);
        ASSERT_FALSE(none.isConnected());
        DBusNotifier notifier(none, record.balloon());
        notifier.notify({"Quorvel: check failed", "Timed out."});
        ASSERT_EQ(record.balloons.size(), 1u);
        EXPECT_EQ(record.balloons[0].body, "Timed out.");
    }
    QDBusConnection::disconnectFromBus(name);
}

TEST_F(NotificationTest, ServiceThatGoesAwayLeavesTheBalloon) {
    auto desktop = std::make_unique<DesktopSession>(true);
    DBusNotifier notifier(desktop->bus(), record.balloon());
    record.watch(notifier);
    notifier.notify({"Quorvel: new public address", "first"});
    ASSERT_TRUE(RunEventsUntil([&] { return record.delivered.size() == 1; }));
    desktop->stop();  // the daemon and its bus end, as at a session's end
    ASSERT_TRUE(RunEventsUntil([&] { return !desktop->bus().isConnected(); }));
    notifier.notify({"Quorvel: check failed", "second"});
    ASSERT_TRUE(RunEventsUntil([&] { return record.balloons.size() == 1; }));
    EXPECT_EQ(record.balloons[0].body, "second");
}

TEST_F(NotificationTest, TheBusIsOpenedOnlyForTheFirstNotification) {
    DesktopSession desktop(true);
    int opened = 0;
    DBusNotifier notifier(
        [&] {
            ++opened;
            return desktop.bus();
        },
        record.balloon());
    record.watch(notifier);
    EXPECT_EQ(opened, 0);  // a start-up with nothing to tell opens nothing
    notifier.notify({"Quorvel: check failed", "one"});
    notifier.notify({"Quorvel: working again", "two"});
    ASSERT_TRUE(RunEventsUntil([&] { return record.delivered.size() == 2; }));
    EXPECT_EQ(opened, 1);
}

TEST(EscapeNotificationMarkup, EveryMarkupCharacterBecomesAnEntity) {
    EXPECT_EQ(EscapeNotificationMarkup(QStringLiteral("a<b>&\"'c")),
              QStringLiteral("a&lt;b&gt;&amp;&quot;&apos;c"));
    EXPECT_EQ(EscapeNotificationMarkup(QStringLiteral("1.2.3.4")), QStringLiteral("1.2.3.4"));
}

}  // namespace
