#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "app/Notifier.h"

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Every call on the bus is
// asynchronous: notify returns at once and a hung or missing service never
// holds up the caller. Where no service answers, the notification goes to the
// fallback (the tray icon's balloon) instead.
class DBusNotifier : public QObject, public Notifier {
    Q_OBJECT
  public:
    using Fallback = std::function<void(const Notification&)>;
    using BusOpener = std::function<QDBusConnection()>;

    // bus: the session bus in the program, a private one in tests.
    DBusNotifier(QDBusConnection bus, Fallback fallback, QObject* parent = nullptr);
    // The bus is opened by opener at the first notification, so a start-up
    // that has nothing to tell costs no connection.
    DBusNotifier(BusOpener opener, Fallback fallback, QObject* parent = nullptr);
    // The same, once the bus at busAddress has answered a probe
    // (platform/BusProbe.h): opening a bus that takes the connection and
    // never speaks would freeze the caller's thread. Until it answers the
    // notifications wait; when it does not, they go to the fallback and
    // standard error says so once. The next notification tries again.
    DBusNotifier(QString busAddress, BusOpener opener, Fallback fallback,
                 QObject* parent = nullptr);

    void notify(const Notification& notification) override;

    // Longest wait for the service's answer to one call.
    static constexpr int kCallTimeoutMs = 5000;

  signals:
    // The service took the notification and gave it this id.
    void delivered(uint id);
    // The notification went to the fallback.
    void fellBack();

  private:
    enum class Service { Unknown, Asking, Markup, PlainText };
    void askCapabilities();
    void send(const Notification& notification);
    void fallBack(const Notification& notification);

    QDBusConnection& bus();
    void joinBus();

    BusOpener opener_;
    std::optional<QDBusConnection> bus_;
    Fallback fallback_;
    Service service_ = Service::Unknown;
    std::deque<Notification> waiting_;     // while the capabilities are asked
    std::optional<QString> probeAddress_;  // a bus to probe before it is opened
    bool probing_ = false;
    bool saidUnanswered_ = false;
    std::deque<Notification> untilJoined_;  // while the bus is probed
};

// Text with the characters a notification service reads as markup written as
// entities (&amp; &lt; &gt; &quot; &apos;).
QString EscapeNotificationMarkup(const QString& text);
