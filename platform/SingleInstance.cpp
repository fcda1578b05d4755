#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The request a second start sends; nothing else is ever read.
constexpr char kShowRequest[] = "show\n";

bool IsPrivateDirectoryOfMine(const std::string& path, bool exactMode) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid()) {
        return false;
    }
    const mode_t mode = info.st_mode & 07777;
    return exactMode ? mode == 0700 : (mode & 022) == 0;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
}

}  // namespace

std::string PrivateRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateDirectoryOfMine(runtime, false)) {
        return runtime;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    const std::string own = base + "/quorvel-" + std::to_string(::getuid());
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    // Someone else may have made the name first, in a shared /tmp: then it is
    // not ours, whatever it holds.
    return IsPrivateDirectoryOfMine(own, true) ? own : std::string();
}

std::string InstanceKey(const std::string& programDirectory) {
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(programDirectory),
                                                       QCryptographicHash::Sha256);
    return "quorvel-" + digest.toHex().left(16).toStdString();
}

SingleInstance::SingleInstance(const std::string& programDirectory, QObject* parent)
    : QObject(parent) {
    const std::string directory = PrivateRuntimeDirectory();
    if (!directory.empty()) {
        const std::string stem = directory + "/" + InstanceKey(programDirectory);
        lockPath_ = QString::fromStdString(stem + ".lock");
        socketPath_ = QString::fromStdString(stem + ".sock");
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    if (lockPath_.isEmpty()) {
        Warn("no private runtime directory; a second start is not detected");
        return Role::First;
    }
    const QByteArray lockName = lockPath_.toLocal8Bit();
    lockFd_ = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        Warn("cannot open " + lockName.toStdString() + " (" + std::strerror(errno) +
             "); a second start is not detected");
        return Role::First;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // Ours now: a socket file still there belongs to a dead instance.
        QLocalServer::removeServer(socketPath_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (!server_.listen(socketPath_)) {
            Warn("cannot listen on " + socketPath_.toStdString() + " (" +
                 server_.errorString().toStdString() + ")");
        }
        return Role::First;
    }
    ::close(lockFd_);
    lockFd_ = -1;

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
    Warn("another instance holds " + lockName.toStdString() + " but did not answer");
    return Role::Second;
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
