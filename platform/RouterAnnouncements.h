// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/EventLoop.h"
#include "net/RouterAddress.h"
#include "net/TransferAbort.h"
#include "ports/SystemEvents.h"

// The router saying that its public address changed, on the core's event
// loop, so a check can run at once instead of at the next interval:
// - NAT-PMP's announcements: the router multicasts its new address to
//   224.0.0.1 port 5350; one from the default gateway's port 5351, well
//   formed, carrying another address than the last one counts.
// - UPnP-IGD's events: a GENA subscription to the WAN connection, whose
//   NOTIFY requests a small HTTP listener takes from the gateway only (each
//   connection bounded in size and time). The subscription is renewed at
//   half its lapse; one refused or failed is made again after a back-off.
// At rest nothing wakes the loop but the renewal. The loop outlives this
// object; the subscription's requests run on a thread of their own.
class RouterAnnouncements {
  public:
    struct Change {
        RouterProtocol protocol = RouterProtocol::NatPmp;
        std::string gateway;
        std::string address;  // the new address the router says
    };
    using OnChange = std::function<void(const Change&)>;
    using Note = std::function<void(const std::string&)>;

    struct Options {
        // The gateway believed; empty: the kernel's default gateway, read
        // again at each announcement and subscription.
        std::string gateway;
        bool natPmp = true;
        bool gena = true;
        int subscriptionSeconds = 1800;  // asked of the IGD
        std::chrono::milliseconds firstRetry{30'000};
        std::chrono::milliseconds lastRetry{30 * 60'000};
        std::chrono::milliseconds connectionBound{2'000};  // one NOTIFY's connection
        std::chrono::milliseconds requestBound{3'000};     // discovery, SUBSCRIBE
        // Told whenever the subscription comes to stand or falls (optional).
        std::function<void(bool subscribed)> onSubscription;
        // What it meets on its way (a port taken, a refused subscription):
        // to standard error unless given.
        Note note;
    };

    RouterAnnouncements(EventLoop& loop, OnChange onChange, Options options);
    RouterAnnouncements(EventLoop& loop, OnChange onChange);
    ~RouterAnnouncements();
    RouterAnnouncements(const RouterAnnouncements&) = delete;
    RouterAnnouncements& operator=(const RouterAnnouncements&) = delete;

    // The address last known from the router (a check's answer): the same
    // address announced again is no change.
    void setKnownAddress(const std::string& address) { known_ = address; }

    bool listeningNatPmp() const { return natPmpWatch_ != 0; }
    bool subscribed() const { return !sid_.empty(); }
    // The GENA listener's port (0 when it has none).
    int callbackPort() const { return callbackPort_; }

  private:
    struct Connection;
    struct Outcome;
    std::string gateway() const;
    void say(const std::string& line) const;
    void report(RouterProtocol protocol, const std::string& gateway, const std::string& address);
    void openNatPmp();
    void readNatPmp();
    void openListener();
    void acceptConnection();
    void readConnection(int fd);
    void closeConnection(int fd);
    void startSubscription(bool renewal);
    void subscriptionEnded(const Outcome& outcome);
    void retryLater();

    EventLoop& loop_;
    OnChange onChange_;
    Options options_;
    std::shared_ptr<bool> alive_;
    std::string known_;

    int natPmpFd_ = -1;
    EventLoop::Id natPmpWatch_ = 0;

    int listenFd_ = -1;
    EventLoop::Id listenWatch_ = 0;
    int callbackPort_ = 0;
    std::map<int, std::unique_ptr<Connection>> connections_;

    std::string eventUrl_;
    std::string subscribedGateway_;
    std::string sid_;
    std::optional<std::uint32_t> lastSeq_;  // the last event taken under sid_
    EventLoop::Id renewTimer_ = 0;
    EventLoop::Id retryTimer_ = 0;
    std::chrono::milliseconds retry_{0};
    std::thread worker_;
    std::unique_ptr<TransferAbort> abort_;
};

// The router's announcements as system events: each change is a
// SystemEvent::RouterAnnounced, and the address each check found is the one
// known. Listening starts with the object, on loop.
class RouterEvents : public SystemEvents {
  public:
    explicit RouterEvents(EventLoop& loop, RouterAnnouncements::Options options = {});
    void subscribe(Handler handler) override { handler_ = std::move(handler); }
    void addressChecked(const std::string& ipv4) override { announcements_.setKnownAddress(ipv4); }

  private:
    Handler handler_;
    RouterAnnouncements announcements_;
};
