// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include "base/Catalogue.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Longer than a request ever is: the rest is not ours.
constexpr std::size_t kLongestRequest = 64;
// A peer that connects and then says nothing is let go after this.
constexpr std::chrono::milliseconds kPeerWithin{2000};
// With no descriptor left for a new peer, the listener rests this long: the
// waiting connection keeps the socket readable, and watching it meanwhile
// would wake the loop at once, again and again.
constexpr std::chrono::milliseconds kRestWithoutDescriptors{250};

void Warn(const std::string& message) {
    std::fprintf(stderr, "quorvel: %s\n", message.c_str());
}

// The socket's address. A path too long for sun_path is reached through the
// descriptor of its directory (/proc/self/fd/N/name, the same file, with the
// same permissions), held in directory until the call is made; false when
// the path cannot be reached either way.
bool SocketAddress(const std::string& path, sockaddr_un* address, int* directory) {
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    *directory = -1;
    if (path.empty()) {
        return false;
    }
    std::string name = path;
    if (name.size() >= sizeof address->sun_path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            return false;
        }
        *directory = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (*directory < 0) {
            return false;
        }
        name = "/proc/self/fd/" + std::to_string(*directory) + path.substr(slash);
        if (name.size() >= sizeof address->sun_path) {
            ::close(*directory);
            *directory = -1;
            return false;
        }
    }
    std::memcpy(address->sun_path, name.c_str(), name.size() + 1);
    return true;
}

void CloseDirectory(int directory) {
    if (directory >= 0) {
        ::close(directory);
    }
}

std::int64_t NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Asks the instance at path to show its console; false when nobody there
// took the request.
bool AskToShow(const std::string& path) {
    sockaddr_un address{};
    int directory = -1;
    if (!SocketAddress(path, &address, &directory)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        CloseDirectory(directory);
        return false;
    }
    bool taken = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::size_t length = std::strlen(SingleInstance::kShowRequest);
        taken = ::send(fd, SingleInstance::kShowRequest, length, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(length);
        // The request waits in the socket for the first to read: nothing
        // more to wait for.
    }
    ::close(fd);
    CloseDirectory(directory);
    return taken;
}

}  // namespace

SingleInstance::SingleInstance(EventLoop& loop, const std::string& programDirectory)
    : loop_(loop), lock_(programDirectory) {
    const std::string stem = RuntimeStem(programDirectory);
    if (!stem.empty()) {
        socketPath_ = stem + ".sock";
    }
}

SingleInstance::~SingleInstance() {
    while (!peers_.empty()) {
        close(peers_.begin()->first);
    }
    loop_.cancel(listenerRest_);
    if (listener_ >= 0) {
        loop_.remove(listenerWatch_);
        ::close(listener_);
    }
}

std::string SingleInstance::unreachableWhy() const {
    if (socketPath_.empty()) {
        return "there is no private runtime directory for its socket";
    }
    sockaddr_un address{};
    int directory = -1;
    if (!SocketAddress(socketPath_, &address, &directory)) {
        return "the path " + socketPath_ + " is too long for a socket";
    }
    CloseDirectory(directory);
    return {};
}

SingleInstance::Role SingleInstance::claim(int timeoutMs, Listen when) {
    switch (lock_.tryLock()) {
        case InstanceLock::State::Unavailable:
            Warn(TrArgs("%1; a second start is not detected", {TrCause(lock_.problem())}));
            return Role::First;
        case InstanceLock::State::Held:
            if (!lock_.fallbackNote().empty()) {
                Warn(lock_.fallbackNote());
            }
            if (when == Listen::Now) {
                openSocket();
            }
            return Role::First;
        case InstanceLock::State::Busy:
            break;
    }
    // Without a socket to reach, nothing tells a desktop from the service.
    problem_ = unreachableWhy();
    if (!problem_.empty()) {
        return Role::Unreachable;
    }
    // The first instance may still be on its way to listening: try until the
    // deadline, then leave anyway (it runs, it holds the lock).
    const std::int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        if (AskToShow(socketPath_)) {
            return Role::Second;
        }
        ::usleep(50 * 1000);
    }
    // The holder listens nowhere: the service or a one-shot check.
    return Role::WithoutConsole;
}

void SingleInstance::listen() {
    if (lock_.state() == InstanceLock::State::Held && listener_ < 0) {
        openSocket();
    }
}

void SingleInstance::openSocket() {
    sockaddr_un address{};
    int directory = -1;
    std::string why;
    if (socketPath_.empty()) {
        why = CauseText("there is no private runtime directory");
    } else if (!SocketAddress(socketPath_, &address, &directory)) {
        why = CauseText("the path is too long for a socket");
    } else {
        // Ours now: a socket file still there belongs to a dead instance.
        ::unlink(socketPath_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // Only this user may connect, whatever the directory allows.
        const mode_t before = ::umask(0177);
        const bool bound =
            listener_ >= 0 &&
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::umask(before);
        if (!bound || ::listen(listener_, 8) != 0) {
            why = std::strerror(errno);
        } else {
            listenerWatch_ = loop_.watch(listener_, EPOLLIN, [this](std::uint32_t) { accept(); });
            if (listenerWatch_ == 0) {
                why = CauseText("the event loop cannot watch it");
            }
        }
    }
    CloseDirectory(directory);
    if (!why.empty()) {
        Warn(socketPath_.empty()
                 ? TrArgs("cannot listen on a socket (%1); a second start cannot show this console",
                          {TrCause(why)})
                 : TrArgs("cannot listen on %1 (%2); a second start cannot show this console",
                          {socketPath_, TrCause(why)}));
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                rest();
            }
            return;  // EAGAIN: all taken; anything else: the next event tries again
        }
        Peer& peer = peers_[fd];
        peer.fd = fd;
        peer.watch = loop_.watch(fd, EPOLLIN, [this, fd](std::uint32_t) { read(fd); });
        peer.deadline = loop_.after(kPeerWithin, [this, fd] {
            if (auto found = peers_.find(fd); found != peers_.end()) {
                found->second.deadline = 0;  // due now, nothing to cancel
                close(fd);
            }
        });
    }
}

void SingleInstance::rest() {
    if (listenerRest_ != 0) {
        return;
    }
    loop_.modify(listenerWatch_, 0);
    listenerRest_ = loop_.after(kRestWithoutDescriptors, [this] {
        listenerRest_ = 0;
        loop_.modify(listenerWatch_, EPOLLIN);
    });
}

void SingleInstance::read(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    Peer& peer = found->second;
    char buffer[kLongestRequest + 1];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (got > 0) {
        peer.received.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t line = peer.received.find('\n');
    if (got <= 0 || line != std::string::npos || peer.received.size() > kLongestRequest) {
        // Only the one short request is understood; anything longer is not ours.
        const bool show = peer.received.size() <= kLongestRequest && line != std::string::npos &&
                          peer.received.compare(0, line + 1, kShowRequest) == 0;
        close(fd);
        if (show && show_) {
            show_();
        }
    }
}

void SingleInstance::close(int fd) {
    auto found = peers_.find(fd);
    if (found == peers_.end()) {
        return;
    }
    loop_.remove(found->second.watch);
    loop_.cancel(found->second.deadline);
    ::close(fd);
    peers_.erase(found);
}
