// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/EventLoop.h"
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
    // afterHello: the authentication and the answer to Hello as a bus gives
    // them, then silence: every call after it waits for ever.
    SilentBus(const std::string& path, bool afterAuthentication = false, bool afterHello = false)
        : address_("unix:path=" + path), afterHello_(afterHello) {
        afterAuthentication = afterAuthentication || afterHello;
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
            if (afterHello_) {
                answerHello(client);
                continue;
            }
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
    // The whole handshake: each line of the authentication answered, then
    // Hello's reply (a unique name), little-endian as the client writes.
    static void answerHello(int client) {
        std::string in;
        auto readMore = [&] {
            char buffer[256];
            pollfd reading{client, POLLIN, 0};
            if (::poll(&reading, 1, 2000) <= 0) {
                return false;
            }
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            in.append(buffer, static_cast<std::size_t>(got));
            return true;
        };
        auto say = [client](const std::string& text) {
            [[maybe_unused]] ssize_t sent = ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
        };
        for (;;) {
            const std::size_t end = in.find("\r\n");
            if (end == std::string::npos) {
                if (!readMore()) {
                    return;
                }
                continue;
            }
            std::string line = in.substr(0, end);
            in.erase(0, end + 2);
            if (!line.empty() && line[0] == '\0') {
                line.erase(0, 1);
            }
            if (line == "BEGIN") {
                break;
            }
            if (line == "AUTH EXTERNAL") {
                say("DATA\r\n");
            } else if (line.rfind("AUTH", 0) == 0 || line.rfind("DATA", 0) == 0) {
                say("OK 0123456789abcdef0123456789abcdef\r\n");
            } else if (line == "NEGOTIATE_UNIX_FD") {
                say("AGREE_UNIX_FD\r\n");
            } else {
                say("ERROR\r\n");
            }
        }
        while (in.size() < 12) {
            if (!readMore()) {
                return;
            }
        }
        std::uint32_t helloSerial = 0;
        std::memcpy(&helloSerial, in.data() + 8, 4);
        std::string fields;
        auto u32 = [](std::string& out, std::uint32_t value) {
            out.append(reinterpret_cast<const char*>(&value), 4);
        };
        auto align = [](std::string& out, std::size_t to) {
            while (out.size() % to != 0) {
                out.push_back('\0');
            }
        };
        auto stringField = [&](char code, char type, const std::string& value) {
            align(fields, 8);
            fields += std::string{code, 1, type, '\0'};
            if (type == 'g') {
                fields.push_back(static_cast<char>(value.size()));
            } else {
                u32(fields, static_cast<std::uint32_t>(value.size()));
            }
            fields += value;
            fields.push_back('\0');
        };
        fields += std::string{5, 1, 'u', '\0'};  // REPLY_SERIAL
        u32(fields, helloSerial);
        stringField(6, 's', ":1.1");                  // DESTINATION
        stringField(7, 's', "org.freedesktop.DBus");  // SENDER
        stringField(8, 'g', "s");                     // SIGNATURE
        std::string body;
        u32(body, 4);
        body += std::string(":1.1", 5);
        std::string reply{'l', 2, 1, 1};
        u32(reply, static_cast<std::uint32_t>(body.size()));
        u32(reply, 1);
        u32(reply, static_cast<std::uint32_t>(fields.size()));
        reply += fields;
        align(reply, 8);
        say(reply + body);
    }

    std::string address_;
    bool afterHello_ = false;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread serving_;
};
