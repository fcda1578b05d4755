#include "platform/BusProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <cstdlib>

namespace {

void AppendU32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));  // little endian
    }
}

void PadTo8(QByteArray& out) {
    while (out.size() % 8 != 0) {
        out.append('\0');
    }
}

// The bus's Hello call, the first message every client must send: a method
// call to org.freedesktop.DBus with no body, serial 1, little endian.
QByteArray HelloMessage() {
    QByteArray fields;
    const auto field = [&fields](char code, char type, const QByteArray& value) {
        PadTo8(fields);  // each field is a struct, aligned to 8
        fields.append(code);
        fields.append('\1').append(type).append('\0');  // its one-letter signature
        AppendU32(fields, static_cast<quint32>(value.size()));
        fields.append(value).append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    QByteArray message;
    message.append('l').append('\1').append('\0').append('\1');
    AppendU32(message, 0);  // body length
    AppendU32(message, 1);  // serial
    AppendU32(message, static_cast<quint32>(fields.size()));
    message.append(fields);  // starts at offset 16, so the fields' alignment holds
    PadTo8(message);
    return message;
}

// The first unix socket of an address list: its name, and whether it is in
// the abstract namespace. Empty when the address names none.
struct SocketName {
    QString name;
    bool abstract = false;
};

SocketName FirstUnixSocket(const QString& address) {
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.startsWith(QLatin1String("unix:"))) {
            continue;
        }
        for (const QString& pair : entry.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            if (equals < 0) {
                continue;
            }
            const QString key = pair.left(equals);
            // Values are percent-escaped in a bus address.
            const QString value = QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
            if (key == QLatin1String("path")) {
                return {value, false};
            }
            if (key == QLatin1String("abstract")) {
                return {value, true};
            }
        }
    }
    return {};
}

}  // namespace

QString SystemBusAddress() {
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given != nullptr && *given != '\0'
               ? QString::fromLocal8Bit(given)
               : QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
}

QString SessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && *given != '\0') {
        return QString::fromLocal8Bit(given);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return QStringLiteral("unix:path=") + QString::fromLocal8Bit(path.c_str());
        }
    }
    return {};
}

BusProbe::BusProbe(QString address, int timeoutMs, QObject* parent)
    : QObject(parent), address_(std::move(address)), timeoutMs_(timeoutMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        finish(false,
               QStringLiteral("the bus at %1 did not answer within %2 s")
                   .arg(address_)
                   .arg(timeoutMs_ / 1000.0),
               socket_.state() == QLocalSocket::ConnectedState);
    });
    connect(&socket_, &QLocalSocket::connected, this, &BusProbe::onConnected);
    connect(&socket_, &QLocalSocket::readyRead, this, &BusProbe::onReadable);
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this] {
        finish(false,
               (authenticated_ ? QStringLiteral("the bus at %1 closed the connection (%2)")
                               : QStringLiteral("nothing answers at %1 (%2)"))
                   .arg(address_, socket_.errorString()),
               false);
    });
}

void BusProbe::start() {
    const SocketName socket = FirstUnixSocket(address_);
    if (address_.isEmpty()) {
        // Posted, so that the caller's connections are in place.
        QTimer::singleShot(0, this, [this] { finish(false, QStringLiteral("no bus address")); });
        return;
    }
    if (socket.name.isEmpty()) {
        QTimer::singleShot(0, this, [this] { finish(true); });
        return;
    }
    timer_.start(timeoutMs_);
    if (socket.abstract) {
        socket_.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    }
    socket_.connectToServer(socket.name);
}

void BusProbe::onConnected() {
    // The credentials byte, then the external authentication as this user.
    QByteArray hello("\0AUTH EXTERNAL ", 15);
    hello.append(QByteArray::number(static_cast<qulonglong>(::getuid())).toHex());
    hello.append("\r\n");
    socket_.write(hello);
}

void BusProbe::onReadable() {
    received_.append(socket_.readAll());
    if (!authenticated_) {
        const qsizetype end = received_.indexOf("\r\n");
        if (end < 0) {
            return;
        }
        const QByteArray line = received_.left(end);
        received_.remove(0, end + 2);
        if (!line.startsWith("OK ")) {
            // It speaks, if not to this mechanism: a live bus, for QtDBus to
            // settle.
            finish(true);
            return;
        }
        authenticated_ = true;
        socket_.write("BEGIN\r\n");
        socket_.write(HelloMessage());
    }
    // The reply's fixed header has come: the bus serves calls.
    if (received_.size() >= 16) {
        finish(true);
    }
}

void BusProbe::finish(bool ok, const QString& why, bool silent) {
    if (done_) {
        return;
    }
    done_ = true;
    timer_.stop();
    socket_.disconnect(this);
    socket_.abort();
    if (ok) {
        emit answered();
    } else {
        emit failed(why, silent);
    }
}
