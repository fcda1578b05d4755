// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// D-Bus messages as values, and their wire form: written little-endian, read
// in either byte order. Everything read comes from another process, so the
// reader takes nothing on trust: a message longer than kMaxBusMessage, a
// container nested deeper than kMaxBusNesting, padding that is not zero, a
// string that is not NUL-terminated UTF-8, an array that runs past its body,
// a malformed path or signature: each is refused with a reason, never read
// past or crashed on.

// One value of any type the program sends or reads.
struct BusValue {
    // The value's complete type: "s", "u", "as", "a{sv}", "(ii)", "v"...
    std::string signature;
    // y b n q i u x t (sign-extended from its own width) and h; d as its bits.
    std::uint64_t number = 0;
    // s o g.
    std::string text;
    // An array's elements, a struct's fields, a dict entry's key and value, a
    // variant's one value.
    std::vector<BusValue> items;

    static BusValue Byte(std::uint8_t value);
    static BusValue Bool(bool value);
    static BusValue Int32(std::int32_t value);
    static BusValue Uint32(std::uint32_t value);
    static BusValue String(std::string value);
    static BusValue ObjectPath(std::string value);
    static BusValue Signature(std::string value);
    // elementSignature names the elements' type, so that an empty array has one.
    static BusValue Array(std::string elementSignature, std::vector<BusValue> elements);
    static BusValue Struct(std::vector<BusValue> fields);
    static BusValue DictEntry(BusValue key, BusValue value);
    static BusValue Variant(BusValue value);

    char type() const { return signature.empty() ? '\0' : signature[0]; }
    bool operator==(const BusValue&) const = default;
};

struct BusMessage {
    enum Type : std::uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };
    static constexpr std::uint8_t kNoReplyExpected = 0x1;

    std::uint8_t type = MethodCall;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    std::uint32_t replySerial = 0;  // 0: none
    std::string path, interface, member, errorName, destination, sender;
    std::vector<BusValue> body;

    // The body's signature, the concatenation of its values' types.
    std::string signature() const;
    // Its first argument when that is a string: an error's text, Hello's name.
    std::string firstString() const;
    bool operator==(const BusMessage&) const = default;
};

// Far below D-Bus's own 128 MiB: nothing the program asks for comes near it.
constexpr std::size_t kMaxBusMessage = 1u << 20;
// Containers within containers (arrays, structs, dict entries, variants).
constexpr int kMaxBusNesting = 32;

// The message's wire form, little-endian; empty when a value does not match
// its own signature or a name is not one the bus would take.
std::string EncodeBusMessage(const BusMessage& message);

// How much of a buffer the first message takes, from its first 16 bytes.
struct BusFrame {
    std::size_t length = 0;  // 0: more bytes are needed to say
    std::string refused;     // not empty: this is no message to read on
};
BusFrame FrameBusMessage(std::string_view bytes, std::size_t most = kMaxBusMessage);

// Reads one whole message (bytes is exactly its frame). Returns why it is
// refused, empty when message holds it. A message type unknown to D-Bus is
// read as what it is (type and serial), its body left empty.
std::string ParseBusMessage(std::string_view bytes, BusMessage& message);

// Whether text is a valid signature of any number of complete types (at most
// 255 bytes, nesting within kMaxBusNesting), and a valid object path.
bool IsBusSignature(std::string_view text);
bool IsBusObjectPath(std::string_view text);
