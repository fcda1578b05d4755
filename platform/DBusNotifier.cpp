/*
 * Delivers each notification as an asynchronous Notify call, or hands it to the fallback when the
 * bus or the service fails. A notification can pass two queues on its way: untilJoined_ while a
 * probe runs, then waiting_ while the service's capabilities are asked. The callbacks of the probe
 * and the pending calls empty these queues in arrival order. service_ records what is known of the
 * service, and a failed call sets it back to Unknown, so a later notification asks again.
 */
#include "platform/DBusNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

#include "platform/BusProbe.h"

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";

QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

QString EscapeNotificationMarkup(const QString& text) {
    QString out = text.toHtmlEscaped();  // & < > "
    // Must follow toHtmlEscaped, which would otherwise turn the & of &apos; into &amp;. For
    // example, it's <b> becomes it's &lt;b&gt; and then it&apos;s &lt;b&gt;.
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

DBusNotifier::DBusNotifier(QDBusConnection bus, Fallback fallback, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), fallback_(std::move(fallback)) {}

DBusNotifier::DBusNotifier(BusOpener opener, Fallback fallback, QObject* parent)
    : QObject(parent), opener_(std::move(opener)), fallback_(std::move(fallback)) {}

// A set probeAddress_ is what makes notify queue and probe; with the other constructors it stays
// empty and notify goes straight to bus().
DBusNotifier::DBusNotifier(QString busAddress, BusOpener opener, Fallback fallback, QObject* parent)
    : QObject(parent),
      opener_(std::move(opener)),
      fallback_(std::move(fallback)),
      probeAddress_(std::move(busAddress)) {}

// Needs probeAddress_ set, which notify checks first. probing_ keeps notifications that arrive
// meanwhile from starting a second probe.
void DBusNotifier::joinBus() {
    probing_ = true;
    auto* probe = new BusProbe(*probeAddress_, BusProbe::kTimeoutMs, this);
    connect(probe, &BusProbe::answered, this, [this, probe] {
        probe->deleteLater();
        probing_ = false;
        // Set before the replay below: without bus_, notify would put each notification back in
        // untilJoined_ and probe again.
        bus_.emplace(opener_());
        std::deque<Notification> waiting;
        waiting.swap(untilJoined_);
        for (const Notification& n : waiting) {
            notify(n);
        }
    });
    connect(probe, &BusProbe::failed, this, [this, probe](const QString& why, bool) {
        probe->deleteLater();
        probing_ = false;
        if (!saidUnanswered_) {
            saidUnanswered_ = true;
            std::fprintf(stderr,
                         "quorvel: no session bus answers (%s); notifications show as the tray "
                         "icon's balloon\n",
                         why.toLocal8Bit().constData());
        }
        // Emptied into a local first, because the fallback or a slot on fellBack may call notify,
        // which appends to untilJoined_ and would upset a loop over it.
        std::deque<Notification> waiting;
        waiting.swap(untilJoined_);
        for (const Notification& n : waiting) {
            fallBack(n);
        }
    });
    probe->start();
}

QDBusConnection& DBusNotifier::bus() {
    if (!bus_) {
        bus_.emplace(opener_());
    }
    return *bus_;
}

void DBusNotifier::notify(const Notification& notification) {
    if (!bus_ && probeAddress_) {
        untilJoined_.push_back(notification);
        if (!probing_) {
            joinBus();
        }
        return;
    }
    if (!bus().isConnected()) {
        fallBack(notification);
        return;
    }
    // With A, B and C in quick succession, A finds Unknown and sends the question, B and C find
    // Asking and only queue; the answer then sends all three in that order.
    switch (service_) {
        case Service::Unknown:
            waiting_.push_back(notification);
            askCapabilities();
            break;
        case Service::Asking:
            waiting_.push_back(notification);
            break;
        case Service::Markup:
        case Service::PlainText:
            send(notification);
            break;
    }
}

void DBusNotifier::askCapabilities() {
    // Whether the body is read as markup decides how a text is escaped; the
    // answer is asked once and kept while the service lives.
    service_ = Service::Asking;
    auto* watcher =
        new QDBusPendingCallWatcher(bus().asyncCall(Call("GetCapabilities"), kCallTimeoutMs), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            QDBusPendingReply<QStringList> reply = *call;
            std::deque<Notification> waiting;
            waiting.swap(waiting_);
            if (reply.isError()) {
                // No service (or a hung one): ask again next time, it may
                // have started by then.
                service_ = Service::Unknown;
                for (const Notification& n : waiting) {
                    fallBack(n);
                }
                return;
            }
            // Set before the loop, since send reads service_ to decide on escaping.
            service_ = reply.value().contains(QStringLiteral("body-markup")) ? Service::Markup
                                                                             : Service::PlainText;
            for (const Notification& n : waiting) {
                send(n);
            }
        });
}

void DBusNotifier::send(const Notification& notification) {
    QString body = QString::fromUtf8(notification.body);
    // A plain-text service would show the entities literally, so its body stays as it is.
    if (service_ == Service::Markup) {
        body = EscapeNotificationMarkup(body);
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvel"));
    // The hint travels as a byte; a plain int would reach the service as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    QDBusMessage call = Call("Notify");
    // The order and exact types form the signature Notify expects, hence the explicit uint and
    // int.
    call << QStringLiteral("Quorvel") << uint(0) << QStringLiteral("quorvel")
         << QString::fromUtf8(notification.title) << body << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kCallTimeoutMs), this);
    // The lambda holds its own copy of the notification, as the caller's reference may be gone
    // when the answer comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                QDBusPendingReply<uint> reply = *pending;
                if (reply.isError()) {
                    // The service may have been replaced by one that treats markup differently, so
                    // its capabilities no longer count.
                    service_ = Service::Unknown;
                    fallBack(notification);
                    return;
                }
                emit delivered(reply.value());
            });
}

// fellBack is emitted even when no fallback was given.
void DBusNotifier::fallBack(const Notification& notification) {
    if (fallback_) {
        fallback_(notification);
    }
    emit fellBack();
}
