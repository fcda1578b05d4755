#include "platform/SingleInstance.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The request a second start sends; nothing else is ever read.
constexpr char kShowRequest[] = "show\n";

void Warn(const std::string& message) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
}

}  // namespace

SingleInstance::SingleInstance(const std::string& programDirectory, QObject* parent)
    : QObject(parent), lock_(programDirectory) {
    if (!lock_.stem().empty()) {
        lockPath_ = QString::fromStdString(lock_.lockPath());
        socketPath_ = QString::fromStdString(lock_.stem() + ".sock");
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() {
    server_.close();
}

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    switch (lock_.tryLock()) {
        case InstanceLock::State::Unavailable:
            Warn(lock_.problem() + "; a second start is not detected");
            return Role::First;
        case InstanceLock::State::Held:
            // Ours now: a socket file still there belongs to a dead instance.
            QLocalServer::removeServer(socketPath_);
            server_.setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_.listen(socketPath_)) {
                Warn("cannot listen on " + socketPath_.toStdString() + " (" +
                     server_.errorString().toStdString() + ")");
            }
            return Role::First;
        case InstanceLock::State::Busy:
            break;
    }

    // The first instance may still be on its way to listening: try until the
    // deadline, then leave anyway (it runs, it holds the lock).
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(kShowRequest, sizeof kShowRequest - 1);
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(static_cast<int>(deadline.remainingTime()));
            }
            return Role::Second;
        }
        ::usleep(50 * 1000);
    }
    // The holder listens nowhere: the service or a one-shot check.
    return Role::WithoutConsole;
}

void SingleInstance::serve() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        // The request may come with the close: read what is there in both cases.
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readRequest(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
            readRequest(peer);
            peer->deleteLater();
        });
    }
}

void SingleInstance::readRequest(QLocalSocket* peer) {
    // Only the one short request is understood; anything longer is not ours.
    if (peer->bytesAvailable() > 64) {
        peer->abort();
        return;
    }
    if (peer->canReadLine() && peer->readLine() == kShowRequest) {
        emit showRequested();
    }
}
