#include "platform/DBusSystemEvents.h"

#include "platform/BusProbe.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cstdio>
#include <memory>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");

const char* kWithoutEvents =
    "checks follow the interval only, not waking from sleep or the "
    "network coming back";

void ToStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

}  // namespace

DBusSystemEvents::DBusSystemEvents(QObject* parent)
    : QObject(parent),
      bus_(QStringLiteral("quorvel-system-bus-not-joined")),
      note_(ToStandardError) {
    // QtDBus's connect waits, on the thread that asks, for as long as the bus
    // stays silent: it is asked only once the bus has answered.
    auto* probe = new BusProbe(SystemBusAddress(), BusProbe::kTimeoutMs, this);
    connect(probe, &BusProbe::answered, this, [this, probe] {
        probe->deleteLater();
        bus_ = QDBusConnection::systemBus();
        listen();
    });
    connect(probe, &BusProbe::failed, this, [this, probe](const QString& why, bool silent) {
        probe->deleteLater();
        noteOnce((silent ? "the system bus does not answer (" : "no system bus (") +
                 why.toStdString() + "); " + kWithoutEvents);
    });
    probe->start();
}

DBusSystemEvents::DBusSystemEvents(const QDBusConnection& bus, Note note, QObject* parent)
    : QObject(parent), bus_(bus), note_(std::move(note)) {
    // At once, before any check starts: a bus lost from here on is noticed.
    listen();
}

void DBusSystemEvents::subscribe(Handler handler) {
    // Events before this are dropped: no check would want them yet.
    handler_ = std::move(handler);
}

void DBusSystemEvents::listen() {
    if (!bus_.isConnected()) {
        noteOnce("no system bus (" + bus_.lastError().message().toStdString() + "); " +
                 kWithoutEvents);
        return;
    }
    // The signature is part of the match: a signal with other arguments is
    // not delivered at all.
    bus_.connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"),
                 QStringLiteral("b"), this, SLOT(onPrepareForSleep(bool)));
    bus_.connect(kNetworkManager, kNetworkManagerPath, kNetworkManager,
                 QStringLiteral("StateChanged"), QStringLiteral("u"), this,
                 SLOT(onNetworkStateChanged(uint)));
    // The library's own word that the connection is gone; no polling.
    bus_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                 QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                 SLOT(onBusLost()));
    askWhoIsThere();
}

void DBusSystemEvents::askWhoIsThere() {
    // Asked without waiting: a slow bus must not hold up the start.
    struct Answers {
        int due = 2;
        QStringList missing;
    };
    auto answers = std::make_shared<Answers>();
    for (const QString& name : {kLogin1, kNetworkManager}) {
        auto* watcher = new QDBusPendingCallWatcher(
            bus_.interface()->asyncCall(QStringLiteral("NameHasOwner"), name), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, name, answers] {
            QDBusPendingReply<bool> reply = *watcher;
            watcher->deleteLater();
            if (reply.isError() || !reply.value()) {
                answers->missing.append(name == kLogin1 ? QStringLiteral("logind")
                                                        : QStringLiteral("NetworkManager"));
            }
            if (--answers->due == 0 && !answers->missing.isEmpty()) {
                answers->missing.sort();
                noteOnce(answers->missing.join(QStringLiteral(" and ")).toStdString() +
                         " not on the system bus; without " +
                         (answers->missing.size() == 2 ? "them " : "it ") +
                         "some checks follow the interval only");
            }
        });
    }
}

void DBusSystemEvents::onBusLost() {
    noteOnce(std::string("the system bus went away; ") + kWithoutEvents);
}

void DBusSystemEvents::onPrepareForSleep(bool sleeping) {
    if (!sleeping && handler_) {
        handler_(SystemEvent::ResumedFromSleep);
    }
}

void DBusSystemEvents::onNetworkStateChanged(uint state) {
    const bool back = state == kConnectedGlobal && lastNetworkState_ != kConnectedGlobal;
    lastNetworkState_ = state;
    if (back && handler_) {
        handler_(SystemEvent::NetworkBack);
    }
}

void DBusSystemEvents::noteOnce(const std::string& text) {
    if (!noted_) {
        noted_ = true;
        note_(text);
    }
}
