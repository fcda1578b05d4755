// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BusConnection.h"

#include "base/Catalogue.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

// The open socket and what goes through it.
class BusSocket {
  public:
    // Stages only move forward: Connecting until the kernel has made the connection,
    // Authenticating until the bus's OK line, then Running, where the input is read as D-Bus
    // messages. A connect that succeeds at once goes straight to Authenticating.
    enum class Stage { Connecting, Authenticating, Running };
    explicit BusSocket(int socketFd) : fd(socketFd) {}
    // Closing does not take the watch off the event loop, so whoever lets go of a watched socket
    // removes its watch first, as drop and onSocket do.
    ~BusSocket() { ::close(fd); }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;

    int fd;
    Stage stage = Stage::Connecting;
    EventLoop::Id watch = 0;
    // The event mask last given to the loop; rearm compares against it and calls modify only when
    // the mask differs.
    std::uint32_t watched = 0;
    std::string in;           // read, not yet handled
    std::size_t inStart = 0;  // where the unhandled part of in begins
    std::string out;          // to write
};

namespace {

constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// At most this many messages per turn of the loop: a flood of signals leaves
// the other descriptors their turn (the rest follow on the next turn).
constexpr int kMessagesPerTurn = 64;
constexpr std::size_t kReadChunk = 64 * 1024;
// The authentication's answer is one short line.
constexpr std::size_t kLongestLine = 512;
// Answers to calls the bus routes to us are dropped beyond this much unsent.
constexpr std::size_t kMostQueuedAnswers = 64 * 1024;

// Writes a span in seconds without trailing zeros: 3000 ms gives "3 s", 1500 ms "1.5 s". Adding
// 1000 to the remainder and cutting off the first digit keeps leading zeros: 3050 ms leaves 50,
// then "1050", "050" and at last "3.05 s".
std::string Seconds(std::chrono::milliseconds span) {
    const long long ms = span.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(ms % 1000 + 1000).substr(1);
        // The remainder is not zero here, so some digit other than 0 stops the loop before
        // fraction runs empty.
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text + " s";
}

// Gives 0 to 15, or -1 for a character that is no hex digit; Unescape relies on the negative value
// to spot a broken escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An address value with its %XX escapes undone; false when one is broken.
bool Unescape(std::string_view value, std::string& out) {
    out.clear();
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value[at] != '%') {
            out.push_back(value[at]);
            continue;
        }
        // Both digits must lie inside value: in "a%2" the index at + 2 is 3, equal to the size, so
        // both become -1 and the value is refused. "%2F" gives 2 * 16 + 15 = 47, a slash.
        const int high = at + 2 < value.size() ? HexDigit(value[at + 1]) : -1;
        const int low = at + 2 < value.size() ? HexDigit(value[at + 2]) : -1;
        if (high < 0 || low < 0) {
            return false;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return true;
}

// EXTERNAL: the kernel tells the bus who we are; we name the same uid, as
// the hex of its decimal digits.
std::string AuthenticationLine() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // For uid 1000 the digits "1000" are the bytes 31 30 30 30, so hex becomes "31303030".
    for (char c : std::to_string(::geteuid())) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    // D-Bus wants one NUL byte ahead of the first authentication line. It is built with an
    // explicit length because a "\0" literal would end at its NUL and add nothing.
    return std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
}

}  // namespace

std::vector<BusSocketAddress> ParseBusAddresses(const std::string& addresses) {
    std::vector<BusSocketAddress> out;
    std::size_t start = 0;
    // start may equal the size once, for an empty list or after a closing ';'. That empty entry
    // has no colon and is skipped; end + 1 then passes the size and ends the loop.
    while (start <= addresses.size()) {
        const std::size_t end = std::min(addresses.find(';', start), addresses.size());
        const std::string_view entry = std::string_view(addresses).substr(start, end - start);
        start = end + 1;
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") {
            continue;  // another transport, or no address at all
        }
        BusSocketAddress address;
        int places = 0;
        bool broken = false;
        std::size_t at = colon + 1;
        while (at < entry.size() && !broken) {
            const std::size_t comma = std::min(entry.find(',', at), entry.size());
            const std::string_view pair = entry.substr(at, comma - at);
            at = comma + 1;
            const std::size_t equals = pair.find('=');
            std::string value;
            if (equals == std::string_view::npos || !Unescape(pair.substr(equals + 1), value)) {
                broken = true;
                break;
            }
            const std::string_view key = pair.substr(0, equals);
            // Other keys, such as guid, are passed over, though a pair without '=' or with a
            // broken escape still spoils the whole entry.
            if (key == "path" || key == "abstract") {
                address.path = value;
                address.abstract = key == "abstract";
                ++places;
            } else if (key == "dir" || key == "tmpdir" || key == "runtime") {
                broken = true;  // where a server listens, not where to connect
            }
        }
        // An entry needs exactly one place: path and abstract together make places 2 and are
        // skipped. A NUL, which %00 can bring in, is refused because the kernel would end a path
        // there and connect somewhere other than the address says.
        if (!broken && places == 1 && !address.path.empty() &&
            address.path.find('\0') == std::string::npos) {
            out.push_back(std::move(address));
        }
    }
    return out;
}

std::string SystemBusAddress() {
    // A variable that is set but empty counts as unset.
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given != nullptr && *given != '\0' ? std::string(given)
                                              : "unix:path=/run/dbus/system_bus_socket";
}

std::string SessionBusAddress() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info {};
        // Only shows that a socket node exists; whether a bus listens on it comes out when
        // connecting. With XDG_RUNTIME_DIR at /run/user/1000 the result is
        // "unix:path=/run/user/1000/bus".
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return "unix:path=" + path;
        }
    }
    return {};
}

BusConnection::BusConnection(EventLoop& loop, std::string address,
                             std::chrono::milliseconds answerWithin)
    : loop_(loop), address_(std::move(address)), answerWithin_(answerWithin) {}

BusConnection::~BusConnection() {
    drop();
}

// Begins the first connection attempt and sets the one timer that bounds the whole way to Hello's
// answer, later candidates included. A failure found here does not go through fail, which would
// run onFailed_ inside start; failed_ is set by hand and the handler is posted.
void BusConnection::start(Ready ready, Failed failed) {
    onReady_ = std::move(ready);
    onFailed_ = std::move(failed);
    std::string why;
    if (address_.empty()) {
        why = CauseText("no bus address");
    } else {
        candidates_ = ParseBusAddresses(address_);
        lastRefusal_ = CauseText("no Unix socket address in it");
        if (!connectNext()) {
            why = CauseText("nothing answers at %1 (%2)", {address_, lastRefusal_});
        }
    }
    if (!why.empty()) {
        drop();
        failed_ = true;
        // From the loop, so that the caller is ready for it.
        std::weak_ptr<int> alive = alive_;
        loop_.post([this, alive, why] {
            // alive is tested first because onFailed_ is a member and may be gone by the time the
            // loop runs this.
            if (!alive.expired() && onFailed_) {
                Failed handler = onFailed_;  // it may end this object
                handler(Trouble::Unreachable, why);
            }
        });
        return;
    }
    answerTimer_ = loop_.after(answerWithin_, [this] {
        answerTimer_ = 0;
        if (!ready_) {
            fail(Trouble::Silent, CauseText("the bus at %1 did not answer within %2",
                                            {address_, Seconds(answerWithin_)}));
        }
    });
}

// Moves on to the next candidate whose connect succeeds or is under way, leaving the latest reason
// for a failure in lastRefusal_. nextCandidate_ only grows, so no entry is tried twice and
// onSocket can call this again when a pending connect fails. The old socket is closed first; its
// watch must be off the loop by then.
bool BusConnection::connectNext() {
    socket_.reset();
    while (nextCandidate_ < candidates_.size()) {
        const BusSocketAddress& place = candidates_[nextCandidate_++];
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // On Linux sun_path has 108 bytes, so with its closing NUL a path may be 107 long. Longer
        // ones are skipped, since cutting them would name another socket.
        const std::size_t room = sizeof address.sun_path - (place.abstract ? 1 : 0) - 1;
        if (place.path.size() > room) {
            lastRefusal_ = CauseText("the socket's path is too long");
            continue;
        }
        // address starts zeroed: the byte left out before an abstract name is the NUL that marks
        // it as abstract, and the byte after a path is its terminator.
        std::memcpy(address.sun_path + (place.abstract ? 1 : 0), place.path.data(),
                    place.path.size());
        // A path's NUL at its end, an abstract name's at its start.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + place.path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Unlike a refused address this ends the search, because the next candidate would need the
        // same kind of socket.
        if (fd < 0) {
            lastRefusal_ = std::strerror(errno);
            return false;
        }
        auto socket = std::make_unique<BusSocket>(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            socket->stage = BusSocket::Stage::Authenticating;
        } else if (errno != EINPROGRESS) {
            lastRefusal_ = std::strerror(errno);
            continue;
        }
        if (socket->stage == BusSocket::Stage::Authenticating) {
            socket->out = AuthenticationLine();
        }
        // EPOLLOUT serves both cases: it reports that a pending connect has ended, and that a
        // socket connected at once can take the authentication line. Either way the next step is
        // onSocket, run from the loop.
        socket->watch =
            loop_.watch(fd, EPOLLOUT, [this](std::uint32_t events) { onSocket(events); });
        if (socket->watch == 0) {
            lastRefusal_ = CauseText("the event loop cannot watch its socket");
            return false;
        }
        socket->watched = EPOLLOUT;
        socket_ = std::move(socket);
        return true;
    }
    return false;
}

// One pass over the socket: finish the connect, write, read, authenticate, dispatch, rearm. When a
// helper returns false the connection has ended and a handler may have destroyed this object, so
// the pass returns at once and touches no member. With events 0, from moreTimer_, nothing is read
// or written and only buffered input is handled.
void BusConnection::onSocket(std::uint32_t events) {
    if (!socket_) {
        return;
    }
    BusSocket& socket = *socket_;
    if (socket.stage == BusSocket::Stage::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR holds the outcome of a non-blocking connect; 0 means connected.
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            error = errno;
        }
        if (error != 0) {
            lastRefusal_ = std::strerror(error);
            // connectNext closes the socket without removing its watch, so that is done here.
            // Afterwards the reference socket is dead, hence the return even when a new attempt is
            // under way.
            loop_.remove(socket.watch);
            if (!connectNext()) {
                fail(Trouble::Unreachable,
                     CauseText("nothing answers at %1 (%2)", {address_, lastRefusal_}));
            }
            return;
        }
        socket.stage = BusSocket::Stage::Authenticating;
        socket.out = AuthenticationLine();
    }
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && !socket.out.empty() && !writeOut()) {
        return;
    }
    // A complete message still in the buffer holds off reading, so in does not keep growing while
    // a flood is worked off. Before Running completePending is false, and the authentication's
    // answer is read as it comes.
    if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0 && !completePending() && !readIn()) {
        return;
    }
    if (socket.stage == BusSocket::Stage::Authenticating && !authenticate()) {
        return;
    }
    if (socket.stage == BusSocket::Stage::Running && !dispatchMessages()) {
        return;
    }
    rearm();
}

// Sends until out is empty or the kernel's buffer is full; what remains stays in out, and rearm
// asks for EPOLLOUT. MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE, which
// by default ends the process.
bool BusConnection::writeOut() {
    BusSocket& socket = *socket_;
    while (!socket.out.empty()) {
        const ssize_t sent =
            ::send(socket.fd, socket.out.data(), socket.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            brokenOff(std::strerror(errno));
            return false;
        }
        socket.out.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

bool BusConnection::readIn() {
    BusSocket& socket = *socket_;
    // Handled input only moves inStart; the used front is cut off here in one go before the next
    // read, which spares shifting the buffer for each message.
    if (socket.inStart > 0) {
        socket.in.erase(0, socket.inStart);
        socket.inStart = 0;
    }
    const std::size_t had = socket.in.size();
    socket.in.resize(had + kReadChunk);
    ssize_t got = 0;
    do {
        got = ::recv(socket.fd, socket.in.data() + had, kReadChunk, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    // Saved before the resize, which may change errno; it counts only when got is negative.
    const int error = errno;
    // The buffer was grown by a full chunk and is cut back to what arrived: 100 bytes held and 40
    // read leave 140, a failed read leaves the 100.
    socket.in.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got == 0) {
        brokenOff(CauseText("closed"));
        return false;
    }
    if (got < 0 && error != EAGAIN && error != EWOULDBLOCK) {
        brokenOff(std::strerror(error));
        return false;
    }
    return true;
}

// Returns true both while the line is incomplete and once it is accepted; stage tells the two
// apart. After OK, BEGIN and Hello are queued together, since D-Bus sends no answer to BEGIN, and
// the closing rearm in onSocket gets them written.
bool BusConnection::authenticate() {
    BusSocket& socket = *socket_;
    const std::size_t end = socket.in.find("\r\n", socket.inStart);
    if (end == std::string::npos) {
        if (socket.in.size() - socket.inStart > kLongestLine) {
            brokenOff(CauseText("an authentication answer without its end"));
            return false;
        }
        return true;
    }
    const std::string line = socket.in.substr(socket.inStart, end - socket.inStart);
    // Steps past the line and its CR LF: for "OK 12" at the start of the buffer end is 5 and
    // inStart becomes 7. Bytes after that are left for dispatchMessages.
    socket.inStart = end + 2;
    if (line != "OK" && line.rfind("OK ", 0) != 0) {
        std::string shown;
        // This text comes from the other side, so at most 80 characters are shown, with control
        // and non-ASCII bytes as '?'.
        for (char c : line.substr(0, 80)) {
            shown += c >= 0x20 && c < 0x7F ? c : '?';
        }
        fail(Trouble::Unreachable,
             CauseText("the bus at %1 refused the authentication (%2)", {address_, shown}));
        return false;
    }
    socket.stage = BusSocket::Stage::Running;
    socket.out += "BEGIN\r\n";
    BusMessage hello;
    hello.destination = kBusName;
    hello.path = kBusPath;
    hello.interface = kBusName;
    hello.member = "Hello";
    if (!send(hello)) {
        fail(Trouble::Unreachable, CauseText("the bus at %1 cannot be greeted", {address_}));
        return false;
    }
    helloSerial_ = hello.serial;
    return true;
}

// Tells whether dispatchMessages could get on without another read. A frame already refused counts
// too: more input would not mend it, and dispatchMessages has to see it to end the connection.
bool BusConnection::completePending() const {
    if (!socket_ || socket_->stage != BusSocket::Stage::Running) {
        return false;
    }
    const std::string_view rest = std::string_view(socket_->in).substr(socket_->inStart);
    const BusFrame frame = FrameBusMessage(rest);
    return !frame.refused.empty() || (frame.length != 0 && frame.length <= rest.size());
}

// Returns true when the buffer holds no further complete message and also when this turn's share
// is used up; rearm finds out which and schedules the rest.
bool BusConnection::dispatchMessages() {
    for (int handled = 0; handled < kMessagesPerTurn; ++handled) {
        BusSocket& socket = *socket_;
        const std::string_view rest = std::string_view(socket.in).substr(socket.inStart);
        const BusFrame frame = FrameBusMessage(rest);
        if (!frame.refused.empty()) {
            brokenOff(CauseText("it sent %1", {frame.refused}));
            return false;
        }
        if (frame.length == 0 || frame.length > rest.size()) {
            return true;  // the rest is still to come
        }
        BusMessage message;
        const std::string refused = ParseBusMessage(rest.substr(0, frame.length), message);
        // Moved on before the handler runs: a handler that makes a call gets to rearm, which would
        // otherwise take this message for one still waiting.
        socket.inStart += frame.length;
        if (!refused.empty()) {
            brokenOff(CauseText("it sent %1", {refused}));
            return false;
        }
        if (!handleMessage(message)) {
            return false;
        }
    }
    return true;
}

// True means the connection still stands and the caller may go on. alive is a local taken before
// any handler runs, so it can be asked even when the handler has destroyed this object; socket_ is
// looked at only if it has not expired.
bool BusConnection::handleMessage(const BusMessage& message) {
    std::weak_ptr<int> alive = alive_;
    switch (message.type) {
        case BusMessage::MethodReturn:
        case BusMessage::Error: {
            // Hello has no entry in pending_; helloSerial_ picks out its answer and answerTimer_
            // is its time-out. Other calls cannot be open yet, because call refuses them until
            // ready_ is set.
            if (!ready_ && message.replySerial == helloSerial_) {
                if (message.type == BusMessage::Error) {
                    fail(Trouble::Unreachable, CauseText("the bus at %1 refused Hello (%2)",
                                                         {address_, message.errorName}));
                    return false;
                }
                uniqueName_ = message.firstString();
                ready_ = true;
                loop_.cancel(answerTimer_);
                answerTimer_ = 0;
                if (onReady_) {
                    // A copy is run, since the handler may destroy this object and onReady_ with
                    // it.
                    Ready handler = onReady_;
                    handler();
                }
                return !alive.expired() && socket_ != nullptr;
            }
            const auto found = pending_.find(message.replySerial);
            if (found == pending_.end()) {
                return true;  // answered after its time, or never asked
            }
            // The entry is gone before the handler runs, so the handler may make new calls or
            // destroy the connection. With the timer cancelled as well, a call gets its answer or
            // its time-out, not both.
            Reply handler = std::move(found->second.onReply);
            loop_.cancel(found->second.timer);
            pending_.erase(found);
            if (handler) {
                handler(message);
            }
            return !alive.expired() && socket_ != nullptr;
        }
        case BusMessage::Signal:
            if (!message.destination.empty()) {
                return true;  // meant for us alone: no service we follow sends those
            }
            // Goes by index because a handler may call matchSignal and make matches_ reallocate,
            // which would break an iterator. A match added that way is also tried on this same
            // signal. The handler is copied for the same reason.
            for (std::size_t i = 0; i < matches_.size(); ++i) {
                const Match& match = matches_[i];
                // The bus stamps signals with the sender's unique name, such as ":1.42", so only a
                // match made for a unique name can be compared. For a well-known name the rule
                // given to the bus selects the sender, and path, interface and member decide here.
                if (match.path != message.path || match.interface != message.interface ||
                    match.member != message.member ||
                    (match.sender[0] == ':' && match.sender != message.sender)) {
                    continue;
                }
                Signal handler = match.onSignal;
                handler(message);
                if (alive.expired() || socket_ == nullptr) {
                    return false;
                }
            }
            return true;
        case BusMessage::MethodCall:
            if ((message.flags & BusMessage::kNoReplyExpected) == 0 && !message.sender.empty() &&
                socket_->out.size() < kMostQueuedAnswers) {
                // We serve nothing; saying so spares the caller its time-out.
                BusMessage error;
                error.type = BusMessage::Error;
                error.replySerial = message.serial;
                error.destination = message.sender;
                error.errorName = "org.freedesktop.DBus.Error.UnknownMethod";
                error.body.push_back(BusValue::String("this connection serves no methods"));
                // Only queued here; the rearm at the end of onSocket asks for EPOLLOUT.
                send(error);
            }
            return true;
        default:
            return true;
    }
}

// Gives the message the next serial and appends its bytes to out; the writing is left to the loop.
// 0 is no valid D-Bus serial, so 4294967295 is followed by 1. When encoding yields nothing,
// nothing is queued, but the serial is used up.
bool BusConnection::send(BusMessage& message) {
    message.serial = nextSerial_++;
    if (nextSerial_ == 0) {
        nextSerial_ = 1;
    }
    const std::string bytes = EncodeBusMessage(message);
    if (bytes.empty()) {
        return false;
    }
    socket_->out += bytes;
    return true;
}

bool BusConnection::call(BusMessage message, Reply onReply, std::chrono::milliseconds timeout) {
    // ready_ stays true after the connection is lost, so socket_ has to be tested as well.
    if (!ready_ || !socket_) {
        return false;
    }
    message.type = BusMessage::MethodCall;
    if (!send(message)) {
        return false;
    }
    const std::uint32_t serial = message.serial;
    const std::chrono::milliseconds within = timeout.count() > 0 ? timeout : answerWithin_;
    // Entered after send, yet no answer can come too early: input is handled only when the loop
    // calls onSocket.
    Pending& pending = pending_[serial];
    pending.onReply = std::move(onReply);
    // To the caller a time-out looks like an error reply with the call's own serial. The entry is
    // erased first, so handleMessage ignores an answer that still comes, and the handler runs last
    // because it may destroy this object.
    pending.timer = loop_.after(within, [this, serial, within] {
        const auto found = pending_.find(serial);
        if (found == pending_.end()) {
            return;
        }
        Reply handler = std::move(found->second.onReply);
        pending_.erase(found);
        BusMessage error;
        error.type = BusMessage::Error;
        error.replySerial = serial;
        error.errorName = kNoReply;
        error.body.push_back(BusValue::String("no answer within " + Seconds(within)));
        if (handler) {
            handler(error);
        }
    });
    // Without this a call made outside onSocket would sit in out, as the watch may be set for
    // reading only.
    rearm();
    return true;
}

bool BusConnection::callMethod(const std::string& destination, const std::string& path,
                               const std::string& interface, const std::string& member,
                               std::vector<BusValue> arguments, Reply onReply,
                               std::chrono::milliseconds timeout) {
    BusMessage message;
    message.destination = destination;
    message.path = path;
    message.interface = interface;
    message.member = member;
    message.body = std::move(arguments);
    return call(std::move(message), std::move(onReply), timeout);
}

bool BusConnection::matchSignal(const std::string& sender, const std::string& path,
                                const std::string& interface, const std::string& member,
                                Signal onSignal, Reply onAdded) {
    // handleMessage tells a unique name by the sender's first character, so an empty sender is
    // refused.
    if (!ready_ || !socket_ || sender.empty()) {
        return false;
    }
    // The values come from the program, never from outside; quotes would
    // still end them early, so such a rule is not made.
    for (const std::string* part : {&sender, &path, &interface, &member}) {
        if (part->find_first_of("',\\") != std::string::npos) {
            return false;
        }
    }
    const std::string rule = "type='signal',sender='" + sender + "',path='" + path +
                             "',interface='" + interface + "',member='" + member + "'";
    std::vector<BusValue> arguments;
    arguments.push_back(BusValue::String(rule));
    // If the rule cannot be sent, no match is kept. An error from the bus goes to onAdded alone;
    // entries leave matches_ only in drop.
    if (!callMethod(kBusName, kBusPath, kBusName, "AddMatch", std::move(arguments),
                    std::move(onAdded))) {
        return false;
    }
    // Heard from now on: a signal may come before the bus's answer.
    matches_.push_back({sender, path, interface, member, std::move(onSignal)});
    return true;
}

void BusConnection::update() {
    rearm();
}

// Brings the watch into line with the buffers, and must follow any change to them that the loop
// has to act on. While connecting it leaves the mask alone, since EPOLLOUT is what reports the end
// of the connect.
void BusConnection::rearm() {
    if (!socket_ || socket_->stage == BusSocket::Stage::Connecting) {
        return;
    }
    BusSocket& socket = *socket_;
    const bool more = completePending();
    // Reading is switched off while a complete message waits; otherwise a readable socket would
    // keep waking the loop for input that onSocket declines to read.
    std::uint32_t wanted = more ? 0u : static_cast<std::uint32_t>(EPOLLIN);
    if (!socket.out.empty()) {
        wanted |= EPOLLOUT;
    }
    if (wanted != socket.watched) {
        loop_.modify(socket.watch, wanted);
        socket.watched = wanted;
    }
    // One timer at a time is enough. If the running pass has used up the messages before it fires,
    // onSocket(0) finds nothing complete and merely rearms.
    if (more && moreTimer_ == 0) {
        // The rest of a flood on the next turn, after the other descriptors.
        moreTimer_ = loop_.after(std::chrono::milliseconds(0), [this] {
            moreTimer_ = 0;
            onSocket(0);
        });
    }
}

// Ends everything that could call back into this object: watch, timers, open calls and matches.
// The watch goes before the socket because the descriptor's number can be reused once closed. Open
// calls are cleared without running their handlers.
void BusConnection::drop() {
    if (socket_ && socket_->watch != 0) {
        loop_.remove(socket_->watch);
    }
    socket_.reset();  // closing writes nothing more and waits for nothing
    loop_.cancel(answerTimer_);
    loop_.cancel(moreTimer_);
    answerTimer_ = moreTimer_ = 0;
    for (auto& [serial, pending] : pending_) {
        loop_.cancel(pending.timer);
    }
    pending_.clear();
    matches_.clear();
}

// For a socket that failed or input that broke the rules. ready_ chooses the trouble: Lost once
// Hello was answered, Unreachable before that.
void BusConnection::brokenOff(const std::string& cause) {
    if (ready_) {
        fail(Trouble::Lost, CauseText("the bus at %1 went away (%2)", {address_, cause}));
    } else {
        fail(Trouble::Unreachable,
             CauseText("the bus at %1 closed the connection (%2)", {address_, cause}));
    }
}

// failed_ lets onFailed_ run once at most. drop comes first, so the handler finds the connection
// closed, and a copy is called because onFailed_ may die with the object. why must not refer to a
// member, for the same reason; callers pass temporaries.
void BusConnection::fail(Trouble trouble, const std::string& why) {
    if (failed_) {
        return;
    }
    failed_ = true;
    drop();
    // Last: the handler may end this object.
    Failed handler = onFailed_;
    if (handler) {
        handler(trouble, why);
    }
}
