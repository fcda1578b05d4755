#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>

// Whether a D-Bus bus answers, found out on the event loop without ever
// blocking it: a connection to the bus's socket, the authentication and the
// bus's Hello call, under one time-out. QtDBus's own connect blocks the
// thread that asks (and every later connection behind it) for as long as a
// stuck bus stays silent, so a bus is handed to QtDBus only once it has
// answered here.
//
// Only the unix socket transports are probed (path= and abstract=); an
// address of another kind is reported as answered and left to QtDBus.
class BusProbe : public QObject {
    Q_OBJECT
  public:
    BusProbe(QString address, int timeoutMs, QObject* parent = nullptr);
    // Starts the probe; answered or failed follows exactly once.
    void start();

    // Longest wait for a bus, in the program.
    static constexpr int kTimeoutMs = 3000;

  signals:
    void answered();
    // why: one phrase, e.g. "nothing answers at unix:path=/run/x (...)" or
    // "the bus at unix:path=/run/x did not answer within 3 s"; silent when
    // something took the connection and then said nothing in time.
    void failed(const QString& why, bool silent);

  private:
    void onConnected();
    void onReadable();
    void finish(bool ok, const QString& why = {}, bool silent = false);

    QString address_;
    int timeoutMs_;
    QLocalSocket socket_;
    QTimer timer_;
    QByteArray received_;
    bool authenticated_ = false;
    bool done_ = false;
};

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard one.
QString SystemBusAddress();
// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus
// when that socket exists; empty when there is none.
QString SessionBusAddress();
