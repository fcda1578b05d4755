#pragma once

// Shared set-up of the tests of the adapters on the core's event loop: a
// heartbeat that shows the loop never waited, and buses that never answer.
// The loop is turned with fixtures/RunLoop.h.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/EventLoop.h"
#include "fixtures/RunLoop.h"

// A 20 ms beat on the loop that records the longest gap between two beats:
// whatever else is on the loop, a loop that never waits keeps it short.
class Heartbeat {
  public:
    explicit Heartbeat(EventLoop& loop) : loop_(loop) { beat(); }
    ~Heartbeat() { loop_.cancel(timer_); }
    long long longestGapMs() const { return longest_; }

  private:
    void beat() {
        const std::int64_t now = EventLoop::nowMs();
        if (last_ != 0) {
            longest_ = std::max<long long>(longest_, now - last_);
        }
        last_ = now;
        timer_ = loop_.after(std::chrono::milliseconds(20), [this] { beat(); });
    }
    EventLoop& loop_;
    EventLoop::Id timer_ = 0;
    std::int64_t last_ = 0;
    long long longest_ = 0;
};

// A Unix socket where a bus should be that takes every connection and never
// says a word; with afterAuthentication it accepts the client's
// authentication first and then falls silent.
class SilentBus {
  public:
    SilentBus(const std::string& path, bool afterAuthentication = false)
        : address_("unix:path=" + path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 8) == 0;
        if (ok_ && afterAuthentication) {
            serving_ = std::thread([this] { authenticateEach(); });
        }
    }
    ~SilentBus() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (serving_.joinable()) {
            serving_.join();
        }
        for (int held : held_) {
            ::close(held);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;
    bool ok() const { return ok_; }
    const std::string& address() const { return address_; }

  private:
    // Each client's first line gets an OK; nothing after it.
    void authenticateEach() {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) {
                continue;
            }
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            held_.push_back(client);
            std::string line;
            char byte = 0;
            pollfd reading{client, POLLIN, 0};
            while (line.find("\r\n") == std::string::npos && ::poll(&reading, 1, 2000) > 0 &&
                   ::read(client, &byte, 1) == 1) {
                line += byte;
            }
            const char ok[] = "OK 0123456789abcdef0123456789abcdef\r\n";
            [[maybe_unused]] ssize_t sent = ::send(client, ok, sizeof ok - 1, MSG_NOSIGNAL);
        }
    }
    std::string address_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread serving_;
};
