#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <string>

#include "config/InstanceLock.h"

// One running program per program directory. The first start holds the
// program directory's lock (config/InstanceLock.h, which the modes without a
// window take too) and listens on a local socket beside it; a later start
// finds the lock taken, asks the first through the socket to show its console
// and leaves. The kernel
// drops the lock of a killed process, so a crash never blocks the next start;
// the socket file it leaves behind is removed by the next holder of the lock.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        First,   // no other instance runs: this one goes on (and listens)
        Second,  // another instance runs and was asked to show its console
        // Another process holds the lock and has no console to show (the
        // service, a one-shot check): this start leaves too.
        WithoutConsole,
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

    InstanceLock lock_;
    QString lockPath_;
    QString socketPath_;
    QLocalServer server_;
};
