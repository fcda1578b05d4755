// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/EventLoop.h"

// A D-Bus connection (sd-bus) that never makes its loop wait. It connects
// without blocking, sends Hello without waiting for the answer, and is then
// driven from the event loop: a watch on the bus's descriptor for what
// sd_bus_get_events asks, a timer for sd_bus_get_timeout, both re-armed after
// every sd_bus_process. A bus that takes the connection and then says nothing
// (a daemon under SIGSTOP, a socket nobody serves) costs one timer and is
// given up once answerWithin has passed; every call on it that sets no
// time-out of its own is given up after answerWithin too.
//
// Calls on bus() must be asynchronous (sd_bus_call_async and the like, never
// sd_bus_call); after queuing one outside the connection's own callbacks, call
// update() so that the loop writes it and minds its time-out. Do not destroy
// the connection from inside an sd-bus callback: post that to the loop.
class BusConnection {
  public:
    enum class Trouble {
        Unreachable,  // no address, nothing listens there, or it closed before answering
        Silent,       // it took the connection and did not answer in time
        Lost,         // it answered, then went away
    };
    using Ready = std::function<void()>;
    using Failed = std::function<void(Trouble trouble, const std::string& why)>;

    BusConnection(EventLoop& loop, std::string address,
                  std::chrono::milliseconds answerWithin = kAnswerWithin);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // Starts joining. Exactly one of ready (Hello answered) or failed
    // (Unreachable, Silent) follows, always from the loop, never from inside
    // start; after ready, failed(Lost) may follow once. The connection is
    // closed before failed runs, and failed may destroy it.
    void start(Ready ready, Failed failed);

    // The sd-bus connection, for asynchronous calls and matches; null before
    // start and after a failure.
    sd_bus* bus() const { return bus_; }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    // Re-reads what the bus waits for (after a call queued from outside).
    void update();

    // Longest wait for a bus to answer its Hello.
    static constexpr std::chrono::milliseconds kAnswerWithin{3000};

  private:
    void pump();
    void rearm();
    void drop();
    void fail(Trouble trouble, const std::string& why);

    EventLoop& loop_;
    std::string address_;
    std::chrono::milliseconds answerWithin_;
    sd_bus* bus_ = nullptr;
    Ready onReady_;
    Failed onFailed_;
    int watchedFd_ = -1;
    EventLoop::Id watch_ = 0;
    EventLoop::Id busTimer_ = 0;
    EventLoop::Id answerTimer_ = 0;
    bool ready_ = false;
    bool failed_ = false;
    bool pumping_ = false;
    // Expires with the object: work posted to the loop checks it first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard one.
std::string SystemBusAddress();
// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists; empty when there is none (no
// bus is ever launched for us).
std::string SessionBusAddress();
