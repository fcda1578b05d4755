#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <string>

// One running program per program directory. The first start holds an
// advisory lock (flock) on a file in the user's private runtime directory and
// listens on a local socket beside it; a later start finds the lock taken,
// asks the first through the socket to show its console and leaves. The kernel
// drops the lock of a killed process, so a crash never blocks the next start;
// the socket file it leaves behind is removed by the next holder of the lock.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        First,   // no other instance runs: this one goes on (and listens)
        Second,  // another instance runs and was asked to show its console
    };

    explicit SingleInstance(const std::string& programDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides the role. A second start waits at most timeoutMs for the first
    // to take its request. When the runtime directory cannot be used, this
    // start runs as First (and says why on standard error): a broken lock
    // must not stop the program.
    Role claim(int timeoutMs = 2000);

    // Where the lock and the socket live (for messages and tests).
    const QString& lockPath() const { return lockPath_; }
    const QString& socketPath() const { return socketPath_; }

  signals:
    // A later start asked for the console.
    void showRequested();

  private:
    void serve();
    void readRequest(QLocalSocket* peer);

    QString lockPath_;
    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer server_;
};

// The user's private directory for the lock and the socket:
// $XDG_RUNTIME_DIR when it is a directory of this user that nobody else may
// write, otherwise "quorvel-<uid>" in $TMPDIR or /tmp, created with mode 0700
// and used only when it is a real directory of this user with that mode. Empty
// when neither can be had.
std::string PrivateRuntimeDirectory();

// The file name stem that keys a program directory: "quorvel-" and the first
// 16 hex digits of the SHA-256 of its path.
std::string InstanceKey(const std::string& programDirectory);
