// SPDX-License-Identifier: GPL-3.0-or-later
// The bus's wire form: every type the adapters use written and read back,
// its alignment, big-endian input, and what a broken or hostile bus might
// send refused with a reason; bus addresses as the environment gives them;
// a bus that sends such bytes to a live connection is dropped, and the loop
// goes on.

#include "platform/BusMessage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempDir.h"
#include "platform/BusConnection.h"
#include "tests/platform/LoopTestSupport.h"

namespace {

// A signal whose header is the same in each test, so that only the body varies. The
// "/org/example/Object" path is also searched for and spoiled in the test of broken input.
BusMessage SignalWith(std::vector<BusValue> body) {
    BusMessage message;
    message.type = BusMessage::Signal;
    message.serial = 7;
    message.path = "/org/example/Object";
    message.interface = "org.example.Interface";
    message.member = "Changed";
    message.sender = ":1.5";
    message.body = std::move(body);
    return message;
}

// Reads four bytes, lowest first: 04 03 02 01 gives 0x01020304. The cast to unsigned char keeps a
// byte of 0x80 or more from being sign-extended into the higher bits. The caller must make sure
// that at + 3 is inside bytes.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The body is the last part of a message and its length stands at offset 4, so the start is found
// from the end, without walking the header fields. This holds for little-endian messages that are
// whole and not empty.
std::size_t BodyStart(const std::string& bytes) {
    return bytes.size() - Le32(bytes, 4);
}

// Gives the reason for a refusal, or an empty string when the message was read.
std::string Parse(const std::string& bytes, BusMessage& message) {
    return ParseBusMessage(bytes, message);
}

TEST(BusMessage, EveryTypeTheAdaptersUseIsWrittenAndReadBack) {
    std::vector<BusValue> hints;
    // The four hints put a string, a byte, a boolean and an integer behind the same a{sv} entry
    // type, so the variants differ in size and alignment inside one array.
    hints.push_back(BusValue::DictEntry(BusValue::String("desktop-entry"),
                                        BusValue::Variant(BusValue::String("quorvel"))));
    hints.push_back(
        BusValue::DictEntry(BusValue::String("urgency"), BusValue::Variant(BusValue::Byte(1))));
    hints.push_back(BusValue::DictEntry(BusValue::String("transient"),
                                        BusValue::Variant(BusValue::Bool(true))));
    hints.push_back(
        BusValue::DictEntry(BusValue::String("x"), BusValue::Variant(BusValue::Int32(-7))));
    const struct Row {
        const char* name;
        BusValue value;
    } rows[] = {
        {"byte", BusValue::Byte(0xFE)},
        {"bool", BusValue::Bool(true)},
        {"int32", BusValue::Int32(-1)},
        {"uint32", BusValue::Uint32(0xFFFFFFFFu)},
        {"string", BusValue::String("caf\xC3\xA9")},
        {"empty string", BusValue::String("")},
        {"object path", BusValue::ObjectPath("/org/freedesktop/login1")},
        {"signature", BusValue::Signature("a{sv}")},
        {"array of strings",
         BusValue::Array("s", {BusValue::String("body"), BusValue::String("body-markup")})},
        {"empty array", BusValue::Array("s", {})},
        {"dict a{sv}", BusValue::Array("{sv}", hints)},
        {"struct", BusValue::Struct({BusValue::Byte(1), BusValue::Uint32(2)})},
        {"variant", BusValue::Variant(BusValue::Array("u", {BusValue::Uint32(70)}))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A byte first, so that every value after it must be aligned.
        const BusMessage sent = SignalWith({BusValue::Byte(9), row.value});
        const std::string bytes = EncodeBusMessage(sent);
        ASSERT_FALSE(bytes.empty());
        // The length worked out from the start of the message must cover header, padding and body
        // exactly, since a reader of a stream cuts messages by it.
        EXPECT_EQ(FrameBusMessage(bytes).length, bytes.size());
        BusMessage read;
        EXPECT_EQ(Parse(bytes, read), "");
        EXPECT_EQ(read, sent);
    }
}

TEST(BusMessage, ValuesAreAlignedWithZeroPaddingLittleEndian) {
    const std::string bytes = EncodeBusMessage(
        SignalWith({BusValue::Byte(0xAA), BusValue::Uint32(0x01020304), BusValue::Byte(0xBB),
                    BusValue::Struct({BusValue::Byte(0xCC)})}));
    const std::string body = bytes.substr(BodyStart(bytes));
    // The header is padded to 8, the largest alignment there is, so an offset within the body is
    // aligned just when the offset within the message is.
    EXPECT_EQ(BodyStart(bytes) % 8, 0u);
    // AA is at 0, three zeros bring the uint32 to 4, BB follows at 8, and seven zeros bring the
    // struct to 16, where CC makes 17 bytes. The length is passed explicitly because the literal
    // would otherwise end at its first NUL.
    EXPECT_EQ(body, std::string("\xAA\0\0\0\x04\x03\x02\x01\xBB\0\0\0\0\0\0\0\xCC", 17));
    EXPECT_EQ(bytes[0], 'l');
}

// A big-endian writer of just enough to make a signal by hand.
struct BigEndian {
    // Alignment is counted from the start of this string, so whatever is written here must begin
    // at a multiple of 8 in the finished message.
    std::string out;
    void align(std::size_t to) {
        while (out.size() % to != 0) {
            out.push_back('\0');
        }
    }
    // Highest byte first: 70 is written as 00 00 00 46.
    void u32(std::uint32_t value) {
        align(4);
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    // The length leaves out the closing NUL: "x" takes 4 + 1 + 1 = 6 bytes.
    void text(const std::string& value) {
        u32(static_cast<std::uint32_t>(value.size()));
        out += value;
        out.push_back('\0');
    }
    // A header field is a struct of a code and a variant, hence the alignment to 8. The four bytes
    // are the code, the signature's length of 1, the type and the signature's NUL. A signature
    // value then has a one-byte length and no alignment, while a string or path has a four-byte
    // length.
    void field(char code, char type, const std::string& value) {
        align(8);
        out += std::string{code, 1, type, '\0'};
        if (type == 'g') {
            out.push_back(static_cast<char>(value.size()));
            out += value;
            out.push_back('\0');
        } else {
            text(value);
        }
    }
};

TEST(BusMessage, BigEndianInputIsRead) {
    BigEndian fields;
    fields.out = std::string(16, '\0');  // the fixed start, made below
    fields.field(1, 'o', "/org/freedesktop/NetworkManager");
    fields.field(2, 's', "org.freedesktop.NetworkManager");
    fields.field(3, 's', "StateChanged");
    fields.field(8, 'g', "us");
    // Taken before the padding to 8 is added, because that padding lies between the fields and the
    // body and is not counted in the length of the field array.
    const std::size_t fieldsLength = fields.out.size() - 16;
    fields.align(8);
    BigEndian body;
    body.u32(70);
    body.text("x");
    BigEndian start;
    // The fixed start: 'B' for big-endian, 4 for a signal, no flags, protocol version 1. The three
    // numbers after it fill it up to 16 bytes, the size of the placeholder in fields.
    start.out = std::string{'B', 4, 0, 1};
    // The body is 4 bytes for 70 and 6 for "x", so 10 is written here.
    start.u32(static_cast<std::uint32_t>(body.out.size()));
    start.u32(3);
    start.u32(static_cast<std::uint32_t>(fieldsLength));
    const std::string bytes = start.out + fields.out.substr(16) + body.out;
    BusMessage read;
    ASSERT_EQ(Parse(bytes, read), "");
    EXPECT_EQ(read.type, BusMessage::Signal);
    EXPECT_EQ(read.serial, 3u);
    EXPECT_EQ(read.member, "StateChanged");
    EXPECT_EQ(read.signature(), "us");
    EXPECT_EQ(read.body[0].number, 70u);
    EXPECT_EQ(read.body[1].text, "x");
}

// A message nested n variants deep around a byte.
BusMessage Nested(int n) {
    BusValue value = BusValue::Byte(1);
    for (int i = 0; i < n; ++i) {
        value = BusValue::Variant(std::move(value));
    }
    return SignalWith({std::move(value)});
}

TEST(BusMessage, BrokenOrHostileInputIsRefusedWithItsReason) {
    // The body this gives, by offset: the byte at 0, padding to 4, the uint32, the length of "abc"
    // at 8 and its text at 12, the array's length at 16, the length of "def" at 20 and its text at
    // 24, the boolean at 28, 32 bytes in all. The changes below rely on it: "def" less 8 is the
    // array's length, and the last four bytes are the boolean.
    const std::string strings = EncodeBusMessage(
        SignalWith({BusValue::Byte(1), BusValue::Uint32(2), BusValue::String("abc"),
                    BusValue::Array("s", {BusValue::String("def")}), BusValue::Bool(false)}));
    const std::size_t body = BodyStart(strings);
    using Change = std::function<void(std::string&)>;
    const struct Row {
        const char* name;
        std::string bytes;
        // Spoils one thing in the row's copy of the message. For instance, 0x20 at offset 6 is the
        // third byte of the body length and adds 0x200000, or 2 MiB, to it.
        Change change;
        const char* refused;
    } rows[] = {
        {"cut short by a byte", strings, [](std::string& b) { b.pop_back(); }, "cut short"},
        {"no known byte order", strings, [](std::string& b) { b[0] = 'x'; }, "byte order"},
        {"another version", strings, [](std::string& b) { b[3] = 2; }, "protocol version"},
        {"longer than the limit", strings, [](std::string& b) { b[6] = 0x20; },
         "this program reads"},
        {"padding that is not zero", strings, [&](std::string& b) { b[body + 1] = 1; },
         "padding that is not zero"},
        {"a string without its NUL", strings, [](std::string& b) { b[b.find("abc") + 3] = 'x'; },
         "without its NUL"},
        {"a string that is not UTF-8", strings, [](std::string& b) { b[b.find("abc")] = '\xFF'; },
         "not UTF-8"},
        {"a NUL inside a string", strings, [](std::string& b) { b[b.find("abc") + 1] = '\0'; },
         "not UTF-8"},
        {"an array that runs past the body", strings,
         [](std::string& b) { b[b.find("def") - 8] = 100; }, "runs past"},
        {"a boolean that is 2", strings, [](std::string& b) { b[b.size() - 4] = 2; },
         "neither 0 nor 1"},
        {"a malformed object path", strings,
         [](std::string& b) { b[b.find("/org/example/Object") + 5] = '/'; }, "object path"},
        {"a body longer than its signature", strings,
         [](std::string& b) {
             // The four bytes are added and the announced body length raised from 32 to 36
             // together, so the message is still whole as framed and only the signature fails to
             // account for them.
             b += std::string(4, '\0');
             b[4] = static_cast<char>(b[4] + 4);
         },
         "longer than its signature"},
        {"variants nested too deep",
         EncodeBusMessage(Nested(kMaxBusNesting + 4)),
         {},
         "nested too deep"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = row.bytes;
        ASSERT_FALSE(bytes.empty());
        // The nesting row is too deep as it was written and has no change; calling an empty
        // std::function would throw.
        if (row.change) {
            row.change(bytes);
        }
        BusMessage read;
        const std::string refused = Parse(bytes, read);
        EXPECT_NE(refused.find(row.refused), std::string::npos) << refused;
    }
    // The counterpart to the nesting row: one variant fewer than the limit is still read, so the
    // refusal above comes from the depth and not from nested variants as such.
    BusMessage read;
    EXPECT_EQ(Parse(EncodeBusMessage(Nested(kMaxBusNesting - 1)), read), "");
}

TEST(BusMessage, WhatTheBusCouldNotCarryIsNotWritten) {
    const struct Row {
        const char* name;
        BusValue value;
    } rows[] = {
        {"a string with a stray byte", BusValue::String("a\xFF")},
        {"a string with a NUL", BusValue::String(std::string("a\0b", 3))},
        {"a malformed path", BusValue::ObjectPath("/a//b")},
        {"a malformed signature", BusValue::Signature("a{vs}")},
        {"an element of another type",
         BusValue::Array("s", {BusValue::String("a"), BusValue::Uint32(1)})},
        {"a dict entry outside an array",
         BusValue::DictEntry(BusValue::String("a"), BusValue::Byte(1))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The writer reports a value it refuses with an empty string, never with part of a
        // message. A well-formed header around each value leaves the value as the only cause.
        EXPECT_EQ(EncodeBusMessage(SignalWith({row.value})), "");
    }
}

TEST(BusMessage, SignaturesAndPaths) {
    // The empty signature is that of a message without a body, and "susssasa{sv}i" is that of a
    // call to the desktop's Notify method.
    for (const char* good : {"", "s", "a{sv}", "susssasa{sv}i", "(ii)a(yv)", "aai"}) {
        EXPECT_TRUE(IsBusSignature(good)) << good;
    }
    // Each breaks one rule: an array needs an element type, a dict entry stands only in an array,
    // its key is a basic type and it holds exactly two types, a struct is not empty, and brackets
    // match.
    for (const char* bad : {"a", "{sv}", "a{vs}", "()", "(i", "a{sss}", "z", "i)"}) {
        EXPECT_FALSE(IsBusSignature(bad)) << bad;
    }
    // Well formed apart from its depth, one array more than the limit.
    EXPECT_FALSE(IsBusSignature(std::string(kMaxBusNesting + 1, 'a') + "i"));
    for (const char* good : {"/", "/a", "/org/freedesktop/DBus", "/a_1/B2"}) {
        EXPECT_TRUE(IsBusObjectPath(good)) << good;
    }
    // Only the root path may end in a slash, elements are not empty, and they hold letters, digits
    // and underscores only.
    for (const char* bad : {"", "a", "/a/", "//", "/a//b", "/a-b"}) {
        EXPECT_FALSE(IsBusObjectPath(bad)) << bad;
    }
}

TEST(BusAddresses, UsableUnixSocketsInOrderAndTheRestSkipped) {
    using List = std::vector<BusSocketAddress>;
    // The flag beside each name is true for an abstract socket. An entry that cannot be used is
    // dropped without spoiling its neighbours, as with tcp before unix:path=/b. Escapes are
    // decoded after the split at commas, so %2c ends up as a comma in the path; a cut-off escape
    // or a %00 drops the entry.
    const struct Row {
        const char* addresses;
        List usable;
    } rows[] = {
        {"unix:path=/run/user/1000/bus", {{"/run/user/1000/bus", false}}},
        {"unix:path=/tmp/a,guid=0123abcd", {{"/tmp/a", false}}},
        {"unix:abstract=/tmp/dbus-XYZ,guid=1", {{"/tmp/dbus-XYZ", true}}},
        {"tcp:host=localhost,port=1;unix:path=/b", {{"/b", false}}},
        {"unix:path=/a;unix:abstract=b", {{"/a", false}, {"b", true}}},
        {"unix:path=/a%20b%2c", {{"/a b,", false}}},
        {"unix:path=/a%2", {}},
        {"unix:path=/a%00b", {}},
        {"unix:dir=/tmp", {}},
        {"unix:tmpdir=/tmp", {}},
        {"unix:path=/a,abstract=b", {}},
        {"unix:guid=1", {}},
        {"unixexec:path=/bin/sh", {}},
        {"", {}},
        {";;", {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseBusAddresses(row.addresses), row.usable) << row.addresses;
    }
}

// A bus that authenticates, answers Hello, then sends what it is given and
// keeps the connection open.
class ScriptedBus {
  public:
    // The socket is bound and listening before the thread starts, so once ok() is true a client
    // can connect even if the thread has not yet reached accept4. The thread gets its own copy of
    // then.
    ScriptedBus(const std::string& path, std::string then) : address_("unix:path=" + path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the last byte is left alone, so the path stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd_, 1) == 0;
        if (ok_) {
            serving_ = std::thread([this, then] { serve(then); });
        }
    }
    ~ScriptedBus() {
        ::shutdown(fd_, SHUT_RDWR);
        // The thread uses both descriptors and sets client_, so it is joined before either is
        // closed. Its waits are bounded, so the join ends even with no client.
        if (serving_.joinable()) {
            serving_.join();
        }
        // The accepted connection is closed only here, not when serve returns. A client that loses
        // the bus earlier has therefore dropped it because of the bytes, not because of an end of
        // file.
        if (client_ >= 0) {
            ::close(client_);
        }
        ::close(fd_);
    }
    // The object owns two descriptors and a thread that holds its this pointer, so a copy would
    // close them twice and leave the thread with the wrong object.
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;
    bool ok() const { return ok_; }
    const std::string& address() const { return address_; }

  private:
    // Bytes until the input holds want, each read bounded.
    bool readUntil(std::string& in, const std::function<bool()>& enough) {
        // The condition is tried before reading, because one read may already have brought in what
        // the next step waits for. A time-out, an error or the end of the connection gives false.
        while (!enough()) {
            pollfd reading{client_, POLLIN, 0};
            char buffer[512];
            if (::poll(&reading, 1, 3000) <= 0) {
                return false;
            }
            const ssize_t got = ::read(client_, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            in.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    void say(const std::string& bytes) {
        // The client may have hung up already; without MSG_NOSIGNAL the SIGPIPE would end the
        // whole test program. A failed send shows up in the test's own checks.
        [[maybe_unused]] ssize_t sent = ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Runs on the thread and plays the bus's side in order: the client's first line, the OK,
    // BEGIN, the Hello call, then the reply with the given bytes. Any step that fails or times out
    // ends it quietly, and the test then fails for want of ready.
    void serve(const std::string& then) {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) <= 0) {
            return;
        }
        client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string in;
        if (client_ < 0 || !readUntil(in, [&] { return in.find("\r\n") != std::string::npos; })) {
            return;
        }
        say("OK 0123456789abcdef0123456789abcdef\r\n");
        if (!readUntil(in, [&] { return in.find("BEGIN\r\n") != std::string::npos; })) {
            return;
        }
        // Removes the text part up to the end of BEGIN and its line end, 7 bytes. Whatever remains
        // is the start of the first binary message and must be kept.
        in.erase(0, in.find("BEGIN\r\n") + 7);
        if (!readUntil(in, [&] {
                const BusFrame frame = FrameBusMessage(in);
                // A length of 0 means the message cannot be measured yet; without that check,
                // in.size() >= 0 would end the wait at once.
                return frame.length != 0 && in.size() >= frame.length;
            })) {
            return;
        }
        BusMessage hello;
        // Only the first message is handed over, as more may have arrived behind it. It is parsed
        // for its serial, which the reply must name for the client to match it to its call.
        if (!ParseBusMessage(in.substr(0, FrameBusMessage(in).length), hello).empty()) {
            return;
        }
        BusMessage reply;
        reply.type = BusMessage::MethodReturn;
        reply.serial = 1;
        reply.replySerial = hello.serial;
        reply.sender = "org.freedesktop.DBus";
        reply.body.push_back(BusValue::String(":1.1"));
        // Both go out in one send, so the bytes can arrive right behind the reply, while the
        // client is still taking in the Hello answer.
        say(EncodeBusMessage(reply) + then);
    }

    std::string address_;
    int fd_ = -1;
    // Set by the thread and read by the destructor only after the join, so it needs no lock.
    int client_ = -1;
    bool ok_ = false;
    std::thread serving_;
};

TEST(BusConnection, ABusThatSendsWhatCannotBeReadIsDroppedAndTheLoopGoesOn) {
    std::string huge = EncodeBusMessage(SignalWith({BusValue::String("x")}));
    huge[6] = 0x40;  // a body of 4 MiB announced
    std::string padded = EncodeBusMessage(SignalWith({BusValue::Byte(1), BusValue::Uint32(2)}));
    // The byte is at 0 and the uint32 at 4, so offset 2 is in the padding between them.
    padded[BodyStart(padded) + 2] = 7;
    const struct Row {
        const char* name;
        std::string bytes;
        const char* why;
    } rows[] = {
        {"a message beyond the limit", huge, "this program reads"},
        {"no known byte order", std::string(16, 'x'), "byte order"},
        {"padding that is not zero", padded, "padding that is not zero"},
    };
    TempDir dir;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The counter gives each row a socket path of its own, since bind fails on a path that
        // exists.
        ScriptedBus bus(dir.file("bus" + std::to_string(n++)), row.bytes);
        ASSERT_TRUE(bus.ok());
        EventLoop loop;
        Heartbeat heartbeat(loop);
        BusConnection connection(loop, bus.address(), std::chrono::milliseconds(2000));
        bool ready = false;
        std::optional<BusConnection::Trouble> trouble;
        std::string why;
        connection.start([&] { ready = true; },
                         [&](BusConnection::Trouble t, const std::string& said) {
                             trouble = t;
                             why = said;
                         });
        ASSERT_TRUE(RunLoopUntil(
            loop, [&] { return trouble.has_value(); }, 5000));
        RunLoopFor(loop, 100);
        // The Hello answer came before the bad bytes, so the connection must have been reported
        // ready first, and the trouble must be a loss rather than a failed join.
        EXPECT_TRUE(ready);
        EXPECT_EQ(trouble, BusConnection::Trouble::Lost);
        EXPECT_NE(why.find("went away (it sent"), std::string::npos) << why;
        // The parser's own reason is passed on inside the connection's text, so the same words are
        // looked for as in the parsing tests.
        EXPECT_NE(why.find(row.why), std::string::npos) << why;
        EXPECT_EQ(connection.bus(), nullptr);
        EXPECT_LT(heartbeat.longestGapMs(), 500);
    }
}

}  // namespace
