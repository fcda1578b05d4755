// SPDX-License-Identifier: GPL-3.0-or-later
// A session bus that goes away while a keyring call connects never ends the
// process: a scripted bus accepts, authenticates, answers Hello and hangs up
// at once, and every call ends with its cause, no SIGTERM raised.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "fixtures/TempDir.h"
#include "keyring/SecretService.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Runs the keyring calls against a small D-Bus server on a Unix socket, which hangs up right after
// answering Hello. HangUpBus serves one client on its own thread, and the Pad and Put functions
// build its reply in D-Bus wire format. The test points DBUS_SESSION_BUS_ADDRESS at that socket,
// makes one call, joins the thread and then looks at the SIGTERM count. That count is a global
// atomic, because a signal handler carries no state of its own and may run on another thread.
std::atomic<int> gTerms{0};

// Counts SIGTERM instead of dying of it, while it lives.
class TermCounter {
  public:
    // The count is cleared before the handler goes in, so a signal arriving in between is not
    // wiped out. Counters must not overlap, as they share gTerms.
    TermCounter() {
        gTerms = 0;
        struct sigaction on {};
        on.sa_handler = [](int) { ++gTerms; };
        sigemptyset(&on.sa_mask);
        ::sigaction(SIGTERM, &on, &saved_);
    }
    ~TermCounter() { ::sigaction(SIGTERM, &saved_, nullptr); }
    TermCounter(const TermCounter&) = delete;
    TermCounter& operator=(const TermCounter&) = delete;

  private:
    struct sigaction saved_ {};
};

// Waits (bounded) for fd to be readable.
bool Readable(int fd) {
    // Ten seconds at most. A hang-up by the peer also counts as readable, and the read that
    // follows then reports it; a timeout or a poll error gives false.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1;
}

// Loops because a stream socket may deliver a message in pieces. End of stream, an error or a
// timeout gives false, and the time limit applies to each piece, not to the whole.
bool ReadExactly(int fd, char* into, size_t n) {
    while (n > 0) {
        if (!Readable(fd)) {
            return false;
        }
        const ssize_t got = ::read(fd, into, n);
        if (got <= 0) {
            return false;
        }
        into += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Aligns relative to the start of the string, so a part built separately must later be placed at a
// multiple of 8. With 5 bytes and to = 8, three zeros are added.
void Pad(std::string& out, size_t to) {
    while (out.size() % to != 0) {
        out.push_back('\0');
    }
}
void PutU32(std::string& out, uint32_t v) {
    Pad(out, 4);
    out.append(reinterpret_cast<const char*>(&v), 4);  // little endian, as 'l' says
}
// The length leaves out the closing NUL: ":1.1" is written as the number 4, four characters and
// one zero byte.
void PutString(std::string& out, const std::string& s) {
    PutU32(out, static_cast<uint32_t>(s.size()));
    out += s;
    out.push_back('\0');
}
// A header field: (code, variant of one basic type).
void PutField(std::string& fields, char code, char type, const std::string& s, uint32_t u = 0) {
    Pad(fields, 8);
    fields.push_back(code);
    // The variant's own signature: its length 1, the type letter and a closing NUL.
    fields.push_back('\1');
    fields.push_back(type);
    fields.push_back('\0');
    if (type == 'u') {
        PutU32(fields, u);
    } else if (type == 'g') {
        // A signature has a one-byte length and no padding, unlike a string with its aligned
        // four-byte length.
        fields.push_back(static_cast<char>(s.size()));
        fields += s;
        fields.push_back('\0');
    } else {
        PutString(fields, s);
    }
}

// The reply to Hello (serial), naming the client ":1.1".
std::string HelloReply(uint32_t serial) {
    std::string body;
    PutString(body, ":1.1");
    std::string fields;
    // Carries the serial of the client's Hello, by which the client matches the reply to its call.
    PutField(fields, 5, 'u', {}, serial);
    PutField(fields, 6, 's', ":1.1");
    PutField(fields, 7, 's', "org.freedesktop.DBus");
    PutField(fields, 8, 'g', "s");
    std::string message = {'l', '\2', '\1', '\1'};
    PutU32(message, static_cast<uint32_t>(body.size()));
    PutU32(message, 1);
    // The length leaves out the padding after the fields. Here they take 63 bytes, so the 16-byte
    // start plus fields make 79, Pad brings that to 80, and the 9-byte body begins there.
    PutU32(message, static_cast<uint32_t>(fields.size()));
    message += fields;
    Pad(message, 8);
    return message + body;
}

// A bus that takes one client through authentication and Hello, then closes.
class HangUpBus {
  public:
    HangUpBus() : path_(dir_.path() + "/bus") {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        std::strncpy(where.sun_path, path_.c_str(), sizeof(where.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        // Started last: the socket already listens, so a client can connect as soon as the
        // constructor returns, even before the thread accepts.
        thread_ = std::thread([this] { serve(); });
    }
    ~HangUpBus() {
        // Joins before the listener is closed, as the thread uses it, and because destroying a
        // joinable std::thread ends the process.
        finish();
        ::close(listener_);
    }
    HangUpBus(const HangUpBus&) = delete;
    HangUpBus& operator=(const HangUpBus&) = delete;

    std::string address() const { return "unix:path=" + path_; }
    // Whether it answered Hello, once its client is gone.
    bool finish() {
        // The test calls this and the destructor calls it again; joinable() makes the second call
        // harmless.
        if (thread_.joinable()) {
            thread_.join();
        }
        return answered_;
    }

  private:
    void serve() {
        if (!Readable(listener_)) {
            return;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        std::string pending;
        char c = 0;
        bool begun = false;
        // Reads single bytes so that nothing beyond the BEGIN line is taken: the binary Hello may
        // already be waiting behind it.
        while (!begun && ReadExactly(client, &c, 1)) {
            if (c == '\0' && pending.empty()) {
                continue;  // the credentials byte
            }
            pending.push_back(c);
            if (pending.size() < 2 || pending.compare(pending.size() - 2, 2, "\r\n") != 0) {
                continue;
            }
            std::string answer;
            // Has to come before the plain "AUTH" test, which would match this line too and reject
            // the client.
            if (pending.rfind("AUTH EXTERNAL", 0) == 0) {
                answer = "OK 0123456789abcdef0123456789abcdef\r\n";
            } else if (pending.rfind("AUTH", 0) == 0) {
                answer = "REJECTED EXTERNAL\r\n";
            } else if (pending.rfind("NEGOTIATE_UNIX_FD", 0) == 0) {
                answer = "ERROR\r\n";
            } else if (pending.rfind("BEGIN", 0) == 0) {
                // BEGIN gets no reply; the answer stays empty and the write below sends nothing.
                begun = true;
            }
            (void)!::write(client, answer.data(), answer.size());
            pending.clear();
        }
        char header[16];
        if (begun && ReadExactly(client, header, sizeof header)) {
            uint32_t bodyLength = 0;
            uint32_t serial = 0;
            uint32_t fieldsLength = 0;
            std::memcpy(&bodyLength, header + 4, 4);
            std::memcpy(&serial, header + 8, 4);
            std::memcpy(&fieldsLength, header + 12, 4);
            // The fields are padded to a multiple of 8 before the body: a fieldsLength of 109
            // gives 112, to which bodyLength is added.
            std::string rest((fieldsLength + 7) / 8 * 8 + bodyLength, '\0');
            if (ReadExactly(client, rest.data(), rest.size())) {
                const std::string reply = HelloReply(serial);
                answered_ = ::write(client, reply.data(), reply.size()) ==
                            static_cast<ssize_t>(reply.size());
            }
        }
        ::close(client);  // the bus goes away
    }

    // Declared before path_, which is built from it, and destroyed after it.
    TempDir dir_;
    std::string path_;
    int listener_ = -1;
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

struct Call {
    const char* name;
    std::function<bool()> endsWithItsCause;  // true when the call failed as it should
};

TEST(KeyringBusGone, ABusThatHangsUpAfterHelloEndsNoProcess) {
    const Call calls[] = {
        {"store",
         [] {
             const KeyringOutcome o =
                 SecretServiceStore("203.0.113.7", "webuser", "pw", KeyringUnlock::Never);
             return o.status == KeyringStatus::NoKeyring;
         }},
        {"lookup",
         [] {
             SecretText password;
             const KeyringOutcome o =
                 SecretServiceLookup("203.0.113.7", "webuser", KeyringUnlock::Never, password);
             return o.status == KeyringStatus::NoKeyring && password.empty();
         }},
        {"forget",
         [] {
             return SecretServiceForget("203.0.113.7", "webuser").status ==
                    KeyringStatus::NoKeyring;
         }},
        {"answers", [] { return !SecretServiceAnswers(std::chrono::seconds(10)); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        TermCounter terms;
        // A new bus for each call, because serve() accepts a single client. The environment comes
        // after it, as it needs the bus's address.
        HangUpBus bus;
        ScopedEnvironment environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
        EXPECT_TRUE(call.endsWithItsCause());
        // Shows that the call got as far as Hello; a failure to connect could otherwise pass for
        // the expected result. It also joins the bus thread before the signals are counted.
        EXPECT_TRUE(bus.finish());
        EXPECT_EQ(gTerms.load(), 0);
    }
}

}  // namespace
