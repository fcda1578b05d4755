#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <string>

#include "app/SystemEvents.h"

// System events from the system bus: logind's PrepareForSleep(false) is the
// wake from sleep, NetworkManager's StateChanged reaching global connectivity
// (70) is the network coming back. Only signals of the right signature from
// the owner of the service's name count.
//
// Without a bus or without these services the program goes on as before (the
// interval alone brings checks) and says so once; the same when the bus goes
// away during the run.
class DBusSystemEvents : public QObject, public SystemEvents {
    Q_OBJECT

  public:
    using Note = std::function<void(const std::string&)>;

    // The system bus (DBUS_SYSTEM_BUS_ADDRESS when set), joined once it has
    // answered a probe (platform/BusProbe.h): a bus that takes the connection
    // and never speaks holds up nothing, and is said once. Notes go to stderr.
    explicit DBusSystemEvents(QObject* parent = nullptr);
    // A given bus, notes to note (tests).
    DBusSystemEvents(const QDBusConnection& bus, Note note, QObject* parent = nullptr);

    void subscribe(Handler handler) override;

    // NetworkManager's state for full connectivity (NM_STATE_CONNECTED_GLOBAL).
    static constexpr uint kConnectedGlobal = 70;

  private slots:
    void onPrepareForSleep(bool sleeping);
    void onNetworkStateChanged(uint state);
    void onBusLost();

  private:
    void listen();
    void askWhoIsThere();
    void noteOnce(const std::string& text);

    QDBusConnection bus_;
    Note note_;
    Handler handler_;
    uint lastNetworkState_ = 0;  // NM_STATE_UNKNOWN until a change is heard
    bool noted_ = false;
};
