// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RouterAnnouncements.h"

#include "base/Catalogue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Listens for the router's own word that its external address changed, over NAT-PMP multicast and
// UPnP event subscriptions. Both paths end in report, which shares known_ between them and passes
// on only an address that differs from it. The UPnP path needs the TCP listener first, since its
// port goes into the callback URL; a worker thread then finds the router and subscribes, and posts
// its Outcome back to the loop. There subscriptionEnded joins the thread and sets either the
// renewal timer or a retry. Apart from that worker's requests, the work runs in loop callbacks.
constexpr std::uint16_t kAnnouncementPort = 5350;
constexpr std::uint16_t kNatPmpServerPort = 5351;
// NOTIFY connections open at once; more wait in the kernel's backlog.
constexpr std::size_t kMaxConnections = 8;

// This machine's address on the way to the gateway: what the IGD must call.
std::string LocalAddressToward(const std::string& gateway) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    if (inet_pton(AF_INET, gateway.c_str(), &to.sin_addr) != 1) {
        return {};
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    std::string local;
    sockaddr_in self{};
    socklen_t length = sizeof self;
    // Connecting a datagram socket sends nothing: the kernel just chooses the route and with it
    // the source address, which getsockname then reads. Without a route the result stays empty and
    // the caller retries later.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &self.sin_addr, text, sizeof text);
        local = text;
    }
    close(fd);
    return local;
}

std::string AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

// One accepted event connection, kept in connections_ under its descriptor. The request may come
// in pieces, so received collects them until the parser has a whole one.
struct RouterAnnouncements::Connection {
    std::string received;
    EventLoop::Id watch = 0;
    EventLoop::Id timer = 0;
};

// What one worker run found, filled on the worker thread and copied into the posted callback, so
// the two threads share no state through it. An empty granted means failure, with the reason in
// cause.
struct RouterAnnouncements::Outcome {
    bool renewal = false;
    std::string gateway;
    std::string eventUrl;
    std::optional<GenaSubscription> granted;
    std::string cause;
};

RouterAnnouncements::RouterAnnouncements(EventLoop& loop, OnChange onChange)
    : RouterAnnouncements(loop, std::move(onChange), Options{}) {}

// The two protocols are independent: one that cannot open its socket does not stop the other.
// Without a listener no subscription is tried, as the router would have no port to call back.
RouterAnnouncements::RouterAnnouncements(EventLoop& loop, OnChange onChange, Options options)
    : loop_(loop),
      onChange_(std::move(onChange)),
      options_(std::move(options)),
      alive_(std::make_shared<bool>(true)),
      retry_(options_.firstRetry) {
    if (options_.natPmp) {
        openNatPmp();
    }
    if (options_.gena) {
        openListener();
        if (listenFd_ >= 0) {
            startSubscription(false);
        }
    }
}

// The order matters. The abort comes before the join, so that a running request is told to stop
// rather than waited out; the join comes before the rest, because the worker still uses loop_ and
// the abort object. Watches are removed before their descriptors are closed. An outcome already
// posted finds alive_ false or gone and does nothing.
RouterAnnouncements::~RouterAnnouncements() {
    *alive_ = false;
    if (abort_) {
        abort_->abort();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    loop_.cancel(renewTimer_);
    loop_.cancel(retryTimer_);
    while (!connections_.empty()) {
        closeConnection(connections_.begin()->first);
    }
    loop_.remove(listenWatch_);
    loop_.remove(natPmpWatch_);
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    if (natPmpFd_ >= 0) {
        close(natPmpFd_);
    }
}

// Looked up afresh at each call unless the options fix it, so a changed default route is followed.
// Empty when there is no default route.
std::string RouterAnnouncements::gateway() const {
    if (!options_.gateway.empty()) {
        return options_.gateway;
    }
    auto found = ReadDefaultGateway();
    return found ? found->address : std::string();
}

void RouterAnnouncements::say(const std::string& line) const {
    if (options_.note) {
        options_.note(line);
    } else {
        std::fprintf(stderr, "quorvel: %s\n", line.c_str());
    }
}

// Passes on an address once, whichever protocol brings it first: if NAT-PMP tells of a new address
// and a UPnP event then repeats it, the second finds it in known_ and stops here.
void RouterAnnouncements::report(RouterProtocol protocol, const std::string& gateway,
                                 const std::string& address) {
    if (address.empty() || address == known_) {
        return;
    }
    known_ = address;
    if (onChange_) {
        onChange_(Change{protocol, gateway, address});
    }
}

void RouterAnnouncements::openNatPmp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        say(TrArgs("NAT-PMP announcements cannot be heard (no socket: %1)",
                   {std::strerror(errno)}));
        return;
    }
    const int on = 1;
    // Other programs on this machine may listen for the same announcements.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kAnnouncementPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        say(
            TrArgs("NAT-PMP announcements cannot be heard (port 5350: %1); a change of the "
                   "router's address is noticed at the next check",
                   {std::strerror(errno)}));
        close(fd);
        return;
    }
    // Every host is in 224.0.0.1 already; the membership only makes it plain.
    ip_mreqn group{};
    inet_pton(AF_INET, "224.0.0.1", &group.imr_multiaddr);
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    natPmpFd_ = fd;
    natPmpWatch_ = loop_.watch(fd, EPOLLIN, [this](std::uint32_t) { readNatPmp(); });
}

void RouterAnnouncements::readNatPmp() {
    // Drained each time: a flood costs a few reads, never a busy loop.
    for (int i = 0; i < 16; ++i) {
        unsigned char buffer[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(natPmpFd_, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        // The usual way out: the socket does not block, so an empty queue gives an error instead
        // of a wait.
        if (n < 0) {
            return;
        }
        const std::string sender = AddressText(from.sin_addr);
        const std::string gw = gateway();
        if (gw.empty() || sender != gw || ntohs(from.sin_port) != kNatPmpServerPort) {
            continue;  // only the gateway's own NAT-PMP server speaks for it
        }
        auto packet = ParseNatPmpAddressPacket(buffer, static_cast<std::size_t>(n));
        if (!packet || packet->result != 0) {
            continue;
        }
        report(RouterProtocol::NatPmp, gw, packet->address);
    }
}

void RouterAnnouncements::openListener() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        say(TrArgs("UPnP-IGD events cannot be taken (no socket: %1)", {std::strerror(errno)}));
        return;
    }
    // The port is left at 0, so the kernel picks a free one. getsockname writes it back into the
    // same structure, and callbackPort_ takes it from there.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        say(TrArgs("UPnP-IGD events cannot be taken (%1)", {std::strerror(errno)}));
        close(fd);
        return;
    }
    listenFd_ = fd;
    callbackPort_ = ntohs(any.sin_port);
    listenWatch_ = loop_.watch(fd, EPOLLIN, [this](std::uint32_t) { acceptConnection(); });
}

void RouterAnnouncements::acceptConnection() {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return;
    }
    // Refused at once from anyone but the gateway we subscribed at.
    const std::string gw = subscribedGateway_.empty() ? gateway() : subscribedGateway_;
    // With eight connections open, a further one is accepted and closed at once, even from the
    // gateway.
    if (gw.empty() || AddressText(from.sin_addr) != gw || connections_.size() >= kMaxConnections) {
        close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->watch = loop_.watch(fd, EPOLLIN, [this, fd](std::uint32_t) { readConnection(fd); });
    // Bounds the whole connection from its acceptance; arriving data does not extend it, so a
    // sender that trickles bytes is cut off too. The id is zeroed first, so that closeConnection
    // does not cancel the timer that is just firing.
    connection->timer = loop_.after(options_.connectionBound, [this, fd] {
        if (auto it = connections_.find(fd); it != connections_.end()) {
            it->second->timer = 0;
        }
        closeConnection(fd);
    });
    connections_[fd] = std::move(connection);
}

void RouterAnnouncements::closeConnection(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) {
        return;
    }
    // Watch, timer and map entry go before the descriptor is closed: the kernel may give the same
    // number to the next connection, which must not meet the old one's callbacks. References to
    // the Connection end here.
    loop_.remove(it->second->watch);
    loop_.cancel(it->second->timer);
    connections_.erase(it);
    close(fd);
}

void RouterAnnouncements::readConnection(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) {
        return;
    }
    Connection& connection = *it->second;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        closeConnection(fd);
        return;
    }
    if (n < 0) {
        return;
    }
    // The whole text so far is parsed again after each read. An incomplete request just waits for
    // more, until the connection's timer ends it.
    connection.received.append(buffer, static_cast<std::size_t>(n));
    const GenaNotify notify = ParseGenaNotify(connection.received);
    if (notify.state == GenaNotify::State::Incomplete) {
        return;
    }
    const bool complete = notify.state == GenaNotify::State::Complete;
    // Only an event that carries the current subscription's id may change anything. Malformed
    // requests and events of a former subscription get the 412 answer below.
    const bool ours = complete && !sid_.empty() && notify.sid == sid_;
    // The first event may come before the subscription's answer reaches the
    // loop: it is taken (and its word ignored), so the IGD keeps sending.
    const bool early = complete && sid_.empty() && worker_.joinable();
    const char* answer = ours || early
                             ? "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                             : "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n";
    // Best effort: the answer fits the socket's buffer, and the IGD needs
    // none to have told us.
    (void)send(fd, answer, std::strlen(answer), MSG_NOSIGNAL);
    const std::string gw = subscribedGateway_;
    closeConnection(fd);
    if (!ours || notify.externalAddress.empty()) {
        return;
    }
    // Each event comes on a connection of its own, so they may cross: one
    // older than the last one taken says nothing new.
    if (notify.seq && lastSeq_ && *notify.seq <= *lastSeq_) {
        // With 5 taken last, a late 4 or a repeated 5 is dropped and 6 goes on. An event without a
        // number skips this test.
        return;
    }
    lastSeq_ = notify.seq;
    // Only an unknown address is stored silently. If known_ is already set, as after a new
    // subscription, event 0 goes on to report, so a change missed between the two subscriptions is
    // still told.
    if (notify.seq && *notify.seq == 0 && known_.empty()) {
        // The first event after subscribing tells the state, not a change.
        known_ = notify.externalAddress;
        return;
    }
    report(RouterProtocol::UpnpIgd, gw, notify.externalAddress);
}

void RouterAnnouncements::startSubscription(bool renewal) {
    // The thread stays joinable until subscriptionEnded joins it, even after its work is done, so
    // this also covers an outcome still waiting in the loop.
    if (worker_.joinable()) {
        return;  // one request at a time
    }
    const std::string gw = gateway();
    if (gw.empty()) {
        retryLater();
        return;
    }
    const std::string local = LocalAddressToward(gw);
    if (local.empty()) {
        retryLater();
        return;
    }
    const std::string callback = "http://" + local + ":" + std::to_string(callbackPort_) + "/";
    abort_ = std::make_unique<TransferAbort>();
    TransferAbort* abort = abort_.get();
    // A renewal sends the old id only to the gateway that gave it. If the default route now leads
    // to another router, both id and event URL are left empty, so the worker searches for the
    // device again and the run counts as a new subscription.
    const std::string sid = renewal && gw == subscribedGateway_ ? sid_ : std::string();
    const std::string eventUrl = sid.empty() ? std::string() : eventUrl_;
    const int seconds = options_.subscriptionSeconds;
    const auto bound = options_.requestBound;
    std::weak_ptr<bool> alive = alive_;
    // The request's values are captured as copies, because the loop thread may change the members
    // meanwhile. The raw abort pointer stays valid: abort_ is replaced only when no worker is
    // joinable, and the destructor joins before it goes.
    worker_ = std::thread([this, alive, abort, gw, callback, sid, eventUrl, seconds, bound] {
        Outcome outcome;
        outcome.renewal = !sid.empty();
        outcome.gateway = gw;
        outcome.eventUrl = eventUrl;
        if (outcome.eventUrl.empty()) {
            auto igd = FindGatewayIgd(gw, bound, abort, &outcome.cause);
            if (igd && igd->eventUrl.empty()) {
                outcome.cause = CauseText("its description names no event URL");
            } else if (igd) {
                outcome.eventUrl = igd->eventUrl;
            }
        }
        if (!outcome.eventUrl.empty()) {
            outcome.granted = SubscribeGena(outcome.eventUrl, gw, callback, sid, seconds, bound,
                                            abort, &outcome.cause);
        }
        // The object may be gone by the time the loop runs this: it checks.
        loop_.post([this, alive, outcome] {
            if (auto held = alive.lock(); held && *held) {
                subscriptionEnded(outcome);
            }
        });
    });
}

void RouterAnnouncements::subscriptionEnded(const Outcome& outcome) {
    // Posting was the thread's last step, so the join is short. It must come first:
    // startSubscription refuses to run while worker_ is joinable.
    if (worker_.joinable()) {
        worker_.join();
    }
    if (!outcome.granted) {
        const bool wasSubscribed = !sid_.empty();
        sid_.clear();
        if (wasSubscribed && options_.onSubscription) {
            options_.onSubscription(false);
        }
        // This cannot spin: sid_ is empty by now, so the new attempt is not a renewal, and if it
        // fails too it goes on to retryLater.
        if (outcome.renewal) {
            // A renewal refused (the IGD forgot us, or rebooted): a new one now.
            startSubscription(false);
            return;
        }
        // Said at the first failure of a series; once retryLater has doubled the wait, further
        // failures stay quiet until a success resets it.
        if (wasSubscribed || retry_ == options_.firstRetry) {
            say(TrArgs(
                "UPnP-IGD events from the router at %1 cannot be had: %2; trying again later",
                {outcome.gateway, TrCause(outcome.cause)}));
        }
        retryLater();
        return;
    }
    const bool fresh = sid_.empty();
    // A new subscription counts its events from 0 again. Were the old number kept, its first
    // events would look outdated and be dropped.
    if (sid_ != outcome.granted->sid) {
        lastSeq_.reset();
    }
    sid_ = outcome.granted->sid;
    if (fresh && options_.onSubscription) {
        options_.onSubscription(true);
    }
    eventUrl_ = outcome.eventUrl;
    subscribedGateway_ = outcome.gateway;
    retry_ = options_.firstRetry;
    // Renewed at half the lapse, so one lost renewal still leaves time.
    const auto renewIn = std::chrono::milliseconds(
        std::max<long long>(1000, outcome.granted->timeoutSeconds * 1000LL / 2));
    // A grant of 1800 s is renewed after 900 s; one of 1 s would give 500 ms and is raised to the
    // floor of 1000 ms, so a tiny or zero lapse cannot cause a rush of requests.
    loop_.cancel(renewTimer_);
    renewTimer_ = loop_.after(renewIn, [this] {
        renewTimer_ = 0;
        startSubscription(true);
    });
}

// Uses the present wait, then doubles it for the next time up to lastRetry: from 60 s with a cap
// of 300 s, the waits are 60, 120, 240, 300 and 300 s. Cancelling first keeps a single retry
// pending.
void RouterAnnouncements::retryLater() {
    loop_.cancel(retryTimer_);
    const auto wait = retry_;
    retry_ = std::min(retry_ * 2, options_.lastRetry);
    retryTimer_ = loop_.after(wait, [this] {
        retryTimer_ = 0;
        startSubscription(false);
    });
}

// Reduces a change to a bare RouterAnnounced event, without protocol or address. A change that
// comes while handler_ is empty is lost: report has already stored the address in known_, so
// hearing it again brings no second event.
RouterEvents::RouterEvents(EventLoop& loop, RouterAnnouncements::Options options)
    : announcements_(
          loop,
          [this](const RouterAnnouncements::Change&) {
              if (handler_) {
                  handler_(SystemEvent::RouterAnnounced);
              }
          },
          std::move(options)) {}
