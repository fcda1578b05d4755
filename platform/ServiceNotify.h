// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "base/EventLoop.h"

// The service manager's notification protocol (systemd's Type=notify), on
// the plain datagram socket that NOTIFY_SOCKET names (a path, or an abstract
// name written with a leading '@'); without that variable every call does
// nothing. No library: the executable maps no libsystemd at all. A send never
// waits: a manager that does not read loses the message.
class ServiceNotify {
  public:
    // From the environment: NOTIFY_SOCKET, and WATCHDOG_USEC (with
    // WATCHDOG_PID, when set, naming this process) for the watchdog.
    explicit ServiceNotify(EventLoop& loop);
    ~ServiceNotify();
    ServiceNotify(const ServiceNotify&) = delete;
    ServiceNotify& operator=(const ServiceNotify&) = delete;

    bool active() const { return fd_ >= 0; }
    void ready() { send("READY=1"); }
    // One line; what systemctl status shows.
    void status(const std::string& text);
    void stopping() { send("STOPPING=1"); }

    // Pings WATCHDOG=1 from the loop every half of WATCHDOG_USEC, so a loop
    // that stops turning stops them; nothing without a watchdog.
    void startWatchdog();
    // 0 without a watchdog.
    std::int64_t watchdogPingMs() const { return pingMs_; }

    bool send(const std::string& message);

  private:
    void ping();
    EventLoop& loop_;
    int fd_ = -1;
    std::string address_;  // the sockaddr_un's bytes
    std::int64_t pingMs_ = 0;
    EventLoop::Id timer_ = 0;
};
