// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/EventLoop.h"
#include "platform/BusMessage.h"

// One address of a bus address list that this connection can use: a Unix
// socket by path or in the abstract namespace.
struct BusSocketAddress {
    std::string path;
    bool abstract = false;
    bool operator==(const BusSocketAddress&) const = default;
};
// The usable entries of a D-Bus address list ("unix:path=...;tcp:..."), in
// order; entries of other transports and malformed ones are skipped.
std::vector<BusSocketAddress> ParseBusAddresses(const std::string& addresses);

// A D-Bus connection of our own that never makes its loop wait. It connects
// a non-blocking Unix socket, authenticates (EXTERNAL), sends Hello without
// waiting for the answer, and is then driven from the event loop: a watch on
// the socket for reading (and writing while something is queued), one timer
// per call for its time-out. A bus that takes the connection and then says
// nothing (a daemon under SIGSTOP, a socket nobody serves) costs one timer and
// is given up once answerWithin has passed; every call on it that sets no
// time-out of its own is given up after answerWithin too. What the bus sends
// is read within kMaxBusMessage and the other bounds of BusMessage.h: a bus
// that breaks them is dropped as gone.
//
// Callbacks run from the loop. The connection may be destroyed from inside
// any of them (after which none follows).
class BusSocket;

class BusConnection {
  public:
    enum class Trouble {
        Unreachable,  // no address, nothing listens there, or it closed before answering
        Silent,       // it took the connection and did not answer in time
        Lost,         // it answered, then went away
    };
    using Ready = std::function<void()>;
    using Failed = std::function<void(Trouble trouble, const std::string& why)>;
    // A method return or an error; a call not answered in time gets the error
    // kNoReply. A call still open when the connection ends gets nothing: the
    // connection's failed says it.
    using Reply = std::function<void(const BusMessage& reply)>;
    using Signal = std::function<void(const BusMessage& signal)>;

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

    // The open socket; null before start and after a failure.
    BusSocket* bus() const { return socket_.get(); }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }
    // The name the bus gave this connection (after ready).
    const std::string& uniqueName() const { return uniqueName_; }

    // Sends a method call (its serial is set here); onReply follows from the
    // loop. timeout 0: answerWithin. False when the connection is not ready
    // or the call cannot be written (then nothing follows).
    bool call(BusMessage message, Reply onReply, std::chrono::milliseconds timeout = {});
    bool callMethod(const std::string& destination, const std::string& path,
                    const std::string& interface, const std::string& member,
                    std::vector<BusValue> arguments, Reply onReply,
                    std::chrono::milliseconds timeout = {});

    // Asks the bus for the signals of sender (a name), path, interface and
    // member, and hands each one to onSignal; onAdded gets the bus's answer to
    // the rule. Signals addressed to this connection alone never count: the
    // services it listens to broadcast theirs.
    bool matchSignal(const std::string& sender, const std::string& path,
                     const std::string& interface, const std::string& member, Signal onSignal,
                     Reply onAdded);

    // Kept for callers that queued work outside a callback: writing is
    // already minded by call.
    void update();

    // Longest wait for a bus to answer its Hello.
    static constexpr std::chrono::milliseconds kAnswerWithin{3000};
    // The error a call gets when no answer came in time.
    static constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";

  private:
    struct Pending {
        Reply onReply;
        EventLoop::Id timer = 0;
    };
    struct Match {
        std::string sender, path, interface, member;
        Signal onSignal;
    };
    bool connectNext();
    void onSocket(std::uint32_t events);
    bool writeOut();
    bool readIn();
    bool authenticate();
    bool dispatchMessages();
    bool handleMessage(const BusMessage& message);
    bool send(BusMessage& message);
    bool completePending() const;
    void rearm();
    void drop();
    void fail(Trouble trouble, const std::string& why);
    void brokenOff(const std::string& cause);

    EventLoop& loop_;
    std::string address_;
    std::chrono::milliseconds answerWithin_;
    std::vector<BusSocketAddress> candidates_;
    std::size_t nextCandidate_ = 0;
    std::string lastRefusal_;  // why the last address tried took no connection
    std::unique_ptr<BusSocket> socket_;
    Ready onReady_;
    Failed onFailed_;
    EventLoop::Id answerTimer_ = 0;
    EventLoop::Id moreTimer_ = 0;
    std::map<std::uint32_t, Pending> pending_;
    std::vector<Match> matches_;
    std::uint32_t nextSerial_ = 1;
    std::uint32_t helloSerial_ = 0;
    std::string uniqueName_;
    bool ready_ = false;
    bool failed_ = false;
    // Expires with the object: work posted to the loop checks it first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The system bus's address: DBUS_SYSTEM_BUS_ADDRESS, else the standard one.
std::string SystemBusAddress();
// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus when that socket exists; empty when there is none (no
// bus is ever launched for us).
std::string SessionBusAddress();
