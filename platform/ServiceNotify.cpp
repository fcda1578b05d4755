// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Reports the service's state to its manager in datagrams. The constructor prepares everything
// once: the address bytes that send reuses, the socket, and the ping interval. An fd_ of -1 means
// off, and send then returns false. Once startWatchdog is called, ping keeps rescheduling itself
// on the loop until the destructor cancels it.
ServiceNotify::ServiceNotify(EventLoop& loop) : loop_(loop) {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || name[0] == '\0') {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') {
        address.sun_path[0] = '\0';  // an abstract name: no file
    }
    // A path counts its terminator, an abstract name must not, as each byte counted belongs to the
    // name: on Linux "/run/n" gives 2 + 6 + 1 = 9, "@n" gives 2 + 2 = 4.
    const std::size_t size = offsetof(sockaddr_un, sun_path) + length + (name[0] == '/' ? 1 : 0);
    address_.assign(reinterpret_cast<const char*>(&address), size);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    if (usec != nullptr &&
        (pid == nullptr || std::strtol(pid, nullptr, 10) == static_cast<long>(::getpid()))) {
        const long long micro = std::strtoll(usec, nullptr, 10);
        if (micro > 0) {
            // Microseconds to half as many milliseconds: 30000000 gives 15000. Below 2000 the
            // division gives 0, which would mean no watchdog, hence the minimum of 1.
            pingMs_ = std::max<long long>(1, micro / 2000);
        }
    }
}

ServiceNotify::~ServiceNotify() {
    if (timer_ != 0) {
        loop_.cancel(timer_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool ServiceNotify::send(const std::string& message) {
    if (fd_ < 0) {
        return false;
    }
    const ssize_t sent = ::sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(address_.data()),
                                  static_cast<socklen_t>(address_.size()));
    return sent == static_cast<ssize_t>(message.size());
}

void ServiceNotify::status(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        // A newline separates assignments in the protocol, so one left in would start another.
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    send("STATUS=" + line);
}

void ServiceNotify::startWatchdog() {
    // A running timer means a chain of pings exists; a second would overwrite its id.
    if (fd_ < 0 || pingMs_ <= 0 || timer_ != 0) {
        return;
    }
    ping();
}

void ServiceNotify::ping() {
    send("WATCHDOG=1");
    timer_ = loop_.after(EventLoop::Milliseconds(pingMs_), [this] {
        timer_ = 0;
        ping();
    });
}
