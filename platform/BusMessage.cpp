// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BusMessage.h"

#include <cstring>
#include <utility>

#include "base/Utf8.h"

namespace {

// D-Bus's own limit on one array; the message's limit is far lower anyway.
constexpr std::uint32_t kMaxArrayBytes = 1u << 26;
// Values read from one message: a megabyte of one-byte elements would
// otherwise become a million values in memory.
constexpr std::size_t kMaxValues = 8192;

// Codes of the entries in the header's array. EncodeBusMessage writes one as the byte of each
// "(yv)" struct; ParseBusMessage uses it as a bit number and as an index into kTypes, so a new
// code needs an entry there and a wider range check.
enum HeaderField : std::uint8_t {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSender = 7,
    kSignature = 8,
    kUnixFds = 9,
};

// The types that may be a dict key; 'v' and the containers are not among them. strchr also finds
// the NUL that ends its string, so '\0' needs a test of its own or it would pass for a type.
bool IsBasic(char type) {
    return std::strchr("ybnqiuxtdsogh", type) != nullptr && type != '\0';
}

// Structs and dict entries start at a multiple of 8 whatever they hold. 'g' and 'v' begin with a
// one-byte length and need no padding. The default covers the 32-bit numbers, and 's', 'o' and
// 'a', which begin with a 32-bit length.
std::size_t AlignmentOf(char type) {
    switch (type) {
        case 'y':
        case 'g':
        case 'v':
            return 1;
        case 'n':
        case 'q':
            return 2;
        case 'x':
        case 't':
        case 'd':
        case '(':
        case '{':
            return 8;
        default:
            return 4;
    }
}

// Width of a number on the wire, which is its alignment too. A boolean takes four bytes, not one.
// Strings and containers have no fixed size, so callers must sort them out first.
std::size_t FixedSize(char type) {
    switch (type) {
        case 'y':
            return 1;
        case 'n':
        case 'q':
            return 2;
        case 'x':
        case 't':
        case 'd':
            return 8;
        default:
            return 4;  // b i u h
    }
}

// Length of the one complete type at the start of signature; 0 when there is
// none. depth counts the containers around it; it ends the recursion within
// kMaxBusNesting, as it does in the writer and the reader below.
// NOLINTNEXTLINE(misc-no-recursion)
std::size_t CompleteTypeLength(std::string_view signature, int depth) {
    // Depth 32 itself is accepted: 32 times 'a' before a 'y' measures 33, while one more 'a'
    // brings the 'y' to depth 33 and the whole gives 0.
    if (signature.empty() || depth > kMaxBusNesting) {
        return 0;
    }
    const char type = signature[0];
    if (IsBasic(type) || type == 'v') {
        return 1;
    }
    if (type == 'a') {
        if (signature.size() > 1 && signature[1] == '{') {
            // A dict entry: a basic key and one value, only inside an array.
            if (depth + 2 > kMaxBusNesting || signature.size() < 5 || !IsBasic(signature[2])) {
                return 0;
            }
            // The key is one character, so the value's type starts at offset 3; the two levels are
            // the array and its entry. For "a{sv}" value is 1, signature[4] is '}' and the result
            // is 4 + 1 = 5.
            const std::size_t value = CompleteTypeLength(signature.substr(3), depth + 2);
            if (value == 0 || 3 + value >= signature.size() || signature[3 + value] != '}') {
                return 0;
            }
            return 4 + value;
        }
        const std::size_t element = CompleteTypeLength(signature.substr(1), depth + 1);
        return element == 0 ? 0 : 1 + element;
    }
    if (type == '(') {
        std::size_t at = 1;
        // For "(ii)" at goes 1, 2, 3, stops at ')' and the result is 4. "()" stops at 1 and gives
        // 0, as does a struct that is not closed. An empty struct would take no bytes, and the
        // reader's array loop counts on each element taking some.
        while (at < signature.size() && signature[at] != ')') {
            const std::size_t field = CompleteTypeLength(signature.substr(at), depth + 1);
            if (field == 0) {
                return 0;
            }
            at += field;
        }
        return at == 1 || at >= signature.size() ? 0 : at + 1;
    }
    return 0;
}

// For a variant, which holds exactly one type: "ii" fails because its first type measures 1 of 2
// characters. 255 is the most that the one-byte length before a signature can say.
bool IsSingleCompleteType(std::string_view signature) {
    return signature.size() <= 255 && !signature.empty() &&
           CompleteTypeLength(signature, 0) == signature.size();
}

// NUL is refused although UTF-8 allows it, because a NUL ends a string on the wire. The writer and
// the reader share this test, so they agree on what a string may hold. Empty text passes.
bool IsValidText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\0') {
            return false;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// -- writing ------------------------------------------------------------------

class Writer {
  public:
    // Holds a reference, so out must outlive the writer. Padding is counted from the start of out,
    // which must therefore be the start of the message, not of some part of it.
    explicit Writer(std::string& out) : out_(out) {}

    void align(std::size_t to) {
        while (out_.size() % to != 0) {
            out_.push_back('\0');
        }
    }
    // Writes the low size bytes of value, lowest first, after aligning to size. Int32(-1) is held
    // as 64 one-bits and goes out as four bytes FF.
    void fixed(std::uint64_t value, std::size_t size) {
        align(size);
        for (std::size_t i = 0; i < size; ++i) {
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    }
    // Overwrites four bytes that are already there, without aligning, for lengths known once the
    // content is written. at + 4 must not exceed the size of out.
    void patch32(std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            out_[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }

    // Writes value as the complete type signature; false when it does not fit.
    // NOLINTNEXTLINE(misc-no-recursion): as deep as a signature may nest
    bool value(const BusValue& v, std::string_view signature) {
        // The value must have the very type its place calls for, so a "u" among the elements of an
        // "as" is refused. On false, out may already hold part of the value, and the caller has to
        // drop it.
        if (v.signature != signature) {
            return false;
        }
        const char type = v.type();
        switch (type) {
            case 'b':
                if (v.number > 1) {
                    return false;
                }
                [[fallthrough]];
            case 'y':
            case 'n':
            case 'q':
            case 'i':
            case 'u':
            case 'x':
            case 't':
            case 'd':
                fixed(v.number, FixedSize(type));
                return true;
            case 's':
            case 'o':
                if (!IsValidText(v.text) || (type == 'o' && !IsBusObjectPath(v.text)) ||
                    v.text.size() > kMaxBusMessage) {
                    return false;
                }
                fixed(v.text.size(), 4);
                out_ += v.text;
                out_.push_back('\0');
                return true;
            case 'g':
                // The check also caps the text at 255 bytes, so its size fits the one length byte.
                if (!IsBusSignature(v.text)) {
                    return false;
                }
                out_.push_back(static_cast<char>(v.text.size()));
                out_ += v.text;
                out_.push_back('\0');
                return true;
            case 'v':
                // The item's own signature goes on the wire ahead of it, so it has to be one
                // complete type of at most 255 bytes. The item then aligns itself, after that
                // signature.
                if (v.items.size() != 1 || !IsSingleCompleteType(v.items[0].signature)) {
                    return false;
                }
                out_.push_back(static_cast<char>(v.items[0].signature.size()));
                out_ += v.items[0].signature;
                out_.push_back('\0');
                return value(v.items[0], v.items[0].signature);
            case 'a': {
                const std::string_view element = signature.substr(1);
                // A placeholder for the length. fixed may add padding first, so the place is
                // counted back from the end afterwards, not noted before the call.
                fixed(0, 4);
                const std::size_t lengthAt = out_.size() - 4;
                // This padding is written even for an empty array and is not part of the length.
                // An "at" at offset 0 with one element has its length at 0, padding from 4 to 7
                // and start at 8, so the length is 8, not 12.
                align(AlignmentOf(element[0]));
                const std::size_t start = out_.size();
                for (const BusValue& item : v.items) {
                    if (!value(item, element)) {
                        return false;
                    }
                }
                patch32(lengthAt, static_cast<std::uint32_t>(out_.size() - start));
                return true;
            }
            case '(':
            case '{': {
                align(8);
                std::size_t at = 1;
                for (const BusValue& item : v.items) {
                    // With more items than the type has fields, the rest of the signature begins
                    // at the closing bracket, which measures 0, and the value is refused.
                    const std::size_t length = CompleteTypeLength(signature.substr(at), 0);
                    if (length == 0 || !value(item, signature.substr(at, length))) {
                        return false;
                    }
                    at += length;
                }
                // Catches too few items. For "(yv)" two items leave at on 3, and 3 + 1 is the
                // size, 4; a single item leaves it on 2.
                return at + 1 == signature.size();
            }
            default:
                return false;
        }
    }

  private:
    std::string& out_;
};

// -- reading ------------------------------------------------------------------

class Reader {
  public:
    // Keeps a view, so the bytes must outlive the reader, and they must start at a multiple of 8
    // within the message for the padding to match. Each step checks the bytes left before it moves
    // at_, so at_ stays within data_ and data_.size() - at_ cannot wrap.
    Reader(std::string_view data, bool bigEndian) : data_(data), big_(bigEndian) {}

    std::size_t at() const { return at_; }
    const std::string& why() const { return why_; }

    // Keeps the first reason, the one closest to the cause, and returns false so that a caller can
    // refuse and return in one statement. Outer calls just pass the false on.
    bool refuse(std::string why) {
        if (why_.empty()) {
            why_ = std::move(why);
        }
        return false;
    }

    bool align(std::size_t to) {
        while (at_ % to != 0) {
            if (at_ >= data_.size()) {
                return refuse("cut short");
            }
            if (data_[at_++] != '\0') {
                return refuse("padding that is not zero");
            }
        }
        return true;
    }

    bool fixed(std::size_t size, std::uint64_t& value) {
        if (!align(size)) {
            return false;
        }
        if (data_.size() - at_ < size) {
            return refuse("cut short");
        }
        value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto byte = static_cast<std::uint8_t>(data_[at_ + i]);
            // The bytes 01 02 give 0x0102 in big-endian order, where the first is shifted by 8,
            // and 0x0201 in little-endian order, where the second is.
            value |= static_cast<std::uint64_t>(byte) << (8 * (big_ ? size - 1 - i : i));
        }
        at_ += size;
        return true;
    }

    // The text of length bytes at the reader, then its NUL.
    bool text(std::size_t length, std::string& out) {
        // Equality is refused too, as the NUL needs a byte of its own: a length of 5 takes 6
        // bytes. Comparing with what is left, rather than adding length to at_, keeps a huge
        // length from overflowing.
        if (data_.size() - at_ <= length) {
            return refuse("a string that runs past the message");
        }
        const std::string_view text = data_.substr(at_, length);
        if (data_[at_ + length] != '\0') {
            return refuse("a string without its NUL");
        }
        if (!IsValidText(text)) {
            return refuse("a string that is not UTF-8 text");
        }
        out.assign(text);
        at_ += length + 1;
        return true;
    }

    // A signature's length is one byte without alignment, unlike the four aligned bytes of a
    // string. This checks the text alone; whether it is well formed is left to the caller.
    bool signatureText(std::string& out) {
        if (at_ >= data_.size()) {
            return refuse("cut short");
        }
        const auto length = static_cast<std::uint8_t>(data_[at_++]);
        return text(length, out);
    }

    // One value of the complete type signature, within depth containers.
    // NOLINTNEXTLINE(misc-no-recursion): depth ends it at kMaxBusNesting
    bool value(std::string_view signature, int depth, BusValue& out) {
        // The count runs through the whole reader and includes containers, so splitting values
        // over nested arrays gains nothing. The header and the body have a reader each, and so a
        // count each.
        if (++values_ > kMaxValues) {
            return refuse("more values than this program reads");
        }
        if (depth > kMaxBusNesting) {
            return refuse("containers nested too deep");
        }
        out.signature.assign(signature);
        // signature must not be empty and must have been measured by CompleteTypeLength: the array
        // and struct cases index into it without checking its size.
        const char type = signature[0];
        std::uint64_t number = 0;
        switch (type) {
            case 'y':
            case 'n':
            case 'q':
            case 'i':
            case 'u':
            case 'x':
            case 't':
            case 'd':
            case 'b': {
                const std::size_t size = FixedSize(type);
                if (!fixed(size, number)) {
                    return false;
                }
                if (type == 'b' && number > 1) {
                    return refuse("a boolean that is neither 0 nor 1");
                }
                // Sign extension: for an 'n' of 0xFFFF bit 15 is set, so bits 16 to 63 are filled
                // and number is -1 in 64 bits, the form BusValue::Int32 gives. 'x' is left out
                // because it already fills 64 bits, and a shift by 64 is undefined.
                if ((type == 'n' || type == 'i') && (number >> (8 * size - 1)) != 0) {
                    number |= ~std::uint64_t{0} << (8 * size);
                }
                out.number = number;
                return true;
            }
            case 'h':
                return refuse("a file descriptor, which this connection does not take");
            case 's':
            case 'o':
                if (!fixed(4, number) || !text(static_cast<std::size_t>(number), out.text)) {
                    return false;
                }
                if (type == 'o' && !IsBusObjectPath(out.text)) {
                    return refuse("a malformed object path");
                }
                return true;
            case 'g':
                if (!signatureText(out.text)) {
                    return false;
                }
                return IsBusSignature(out.text) || refuse("a malformed signature");
            case 'v': {
                std::string inner;
                if (!signatureText(inner)) {
                    return false;
                }
                if (!IsSingleCompleteType(inner)) {
                    return refuse("a variant whose signature is not one type");
                }
                // The inner signature comes from the message, so its nesting is measured again
                // together with the containers around it. One of 30 levels passes alone, but not
                // in a variant at depth 5, where it would reach 36.
                if (CompleteTypeLength(inner, depth + 1) != inner.size()) {
                    return refuse("containers nested too deep");
                }
                out.items.emplace_back();
                return value(inner, depth + 1, out.items.back());
            }
            case 'a': {
                if (!fixed(4, number)) {
                    return false;
                }
                if (number > kMaxArrayBytes) {
                    return refuse("an array longer than D-Bus allows");
                }
                const std::string_view element = signature.substr(1);
                if (!align(AlignmentOf(element[0]))) {
                    return false;
                }
                // number counts bytes, not elements, and counts from behind the padding, so this
                // check has to follow align. It also keeps end within the data.
                if (data_.size() - at_ < number) {
                    return refuse("an array that runs past the message");
                }
                const std::size_t end = at_ + static_cast<std::size_t>(number);
                // Each element takes at least one byte, so the loop ends. An element may run past
                // end though not past the data: an "au" of length 6 reads two numbers, stops 2
                // bytes beyond end and fails the comparison below.
                while (at_ < end) {
                    out.items.emplace_back();
                    if (!value(element, depth + 1, out.items.back())) {
                        return false;
                    }
                }
                return at_ == end || refuse("an array whose length cuts an element");
            }
            case '(':
            case '{': {
                if (!align(8)) {
                    return false;
                }
                std::size_t at = 1;
                // at needs no bounds check because the signature was measured before, so its
                // closing bracket is there. Inner containers are stepped over whole, so the
                // bracket found is this container's own.
                while (signature[at] != ')' && signature[at] != '}') {
                    const std::size_t length = CompleteTypeLength(signature.substr(at), depth + 1);
                    out.items.emplace_back();
                    if (length == 0 ||
                        !value(signature.substr(at, length), depth + 1, out.items.back())) {
                        return length == 0 ? refuse("a malformed signature") : false;
                    }
                    at += length;
                }
                return true;
            }
            default:
                return refuse("an unknown type");
        }
    }

    // Values of signature, one complete type after the other.
    bool values(std::string_view signature, std::vector<BusValue>& out) {
        std::size_t at = 0;
        while (at < signature.size()) {
            const std::size_t length = CompleteTypeLength(signature.substr(at), 0);
            if (length == 0) {
                return refuse("a malformed signature");
            }
            out.emplace_back();
            if (!value(signature.substr(at, length), 0, out.back())) {
                return false;
            }
            at += length;
        }
        return true;
    }

  private:
    std::string_view data_;
    bool big_;
    std::size_t at_ = 0;
    std::size_t values_ = 0;
    std::string why_;
};

// Checks no bounds: the caller must know that at + 4 bytes exist, which the 16-byte test in
// FrameBusMessage gives for the fixed header. The bytes 00 00 01 00 are 256 in big-endian order
// and 65536 in little-endian order.
std::uint32_t Read32(std::string_view bytes, std::size_t at, bool big) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + i]);
        value |= static_cast<std::uint32_t>(byte) << (8 * (big ? 3 - i : i));
    }
    return value;
}

std::string Join(std::string_view a, std::string_view b) {
    std::string out(a);
    out += b;
    return out;
}

}  // namespace

BusValue BusValue::Byte(std::uint8_t value) {
    return {"y", value, {}, {}};
}
BusValue BusValue::Bool(bool value) {
    return {"b", value ? 1u : 0u, {}, {}};
}
BusValue BusValue::Int32(std::int32_t value) {
    // Widening through a signed type keeps the sign, so -1 becomes 64 one-bits. The reader
    // produces the same, and a value still compares equal after a round trip.
    return {"i", static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), {}, {}};
}
BusValue BusValue::Uint32(std::uint32_t value) {
    return {"u", value, {}, {}};
}
BusValue BusValue::String(std::string value) {
    return {"s", 0, std::move(value), {}};
}
BusValue BusValue::ObjectPath(std::string value) {
    return {"o", 0, std::move(value), {}};
}
BusValue BusValue::Signature(std::string value) {
    return {"g", 0, std::move(value), {}};
}
// The elements are not compared with elementSignature here; a mismatch shows when the writer
// refuses the array.
BusValue BusValue::Array(std::string elementSignature, std::vector<BusValue> elements) {
    return {"a" + elementSignature, 0, {}, std::move(elements)};
}
// The type is put together from the fields. Without fields it is "()", which is no complete type,
// so the value cannot be encoded.
BusValue BusValue::Struct(std::vector<BusValue> fields) {
    std::string signature = "(";
    for (const BusValue& field : fields) {
        signature += field.signature;
    }
    return {signature + ")", 0, {}, std::move(fields)};
}
BusValue BusValue::DictEntry(BusValue key, BusValue value) {
    // Has to come before the moves below, which may leave key and value without their signatures.
    std::string signature = "{" + key.signature + value.signature + "}";
    std::vector<BusValue> items;
    items.push_back(std::move(key));
    items.push_back(std::move(value));
    return {std::move(signature), 0, {}, std::move(items)};
}
BusValue BusValue::Variant(BusValue value) {
    std::vector<BusValue> items;
    items.push_back(std::move(value));
    return {"v", 0, {}, std::move(items)};
}

std::string BusMessage::signature() const {
    std::string out;
    for (const BusValue& value : body) {
        out += value.signature;
    }
    return out;
}

// An empty result can mean that there is no string or that the string itself is empty.
std::string BusMessage::firstString() const {
    return !body.empty() && body[0].signature == "s" ? body[0].text : std::string();
}

// Measures one type after the other, each from depth 0, since neighbours do not nest. Empty text
// is valid: it is the signature of an empty body.
bool IsBusSignature(std::string_view text) {
    if (text.size() > 255) {
        return false;
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CompleteTypeLength(text.substr(at), 0);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool IsBusObjectPath(std::string_view text) {
    if (text.empty() || text[0] != '/') {
        return false;
    }
    if (text.size() == 1) {
        return true;
    }
    char previous = '/';
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char c = text[at];
        const bool element =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        // A slash is accepted only after an element character, which refuses "/a//b" at its second
        // slash. The root "/" has returned by now, so a slash at the very end, as in "/a/", is
        // refused after the loop.
        if (!element && (c != '/' || previous == '/')) {
            return false;
        }
        previous = c;
    }
    return previous != '/';
}

// Collects the header fields as ordinary values, writes the fixed start, the field array and the
// body through one Writer, and fills in the body's length last. Any refusal drops the partly
// written string and returns an empty one.
std::string EncodeBusMessage(const BusMessage& message) {
    const std::string signature = message.signature();
    if (!IsBusSignature(signature)) {
        return {};
    }
    std::vector<BusValue> fields;
    // Each field is a struct "(yv)", the code and a variant, so the variant's signature tells the
    // reader the field's type.
    auto field = [&fields](HeaderField code, BusValue value) {
        std::vector<BusValue> pair;
        pair.push_back(BusValue::Byte(code));
        pair.push_back(BusValue::Variant(std::move(value)));
        fields.push_back(BusValue::Struct(std::move(pair)));
    };
    if (!message.path.empty()) {
        field(kPath, BusValue::ObjectPath(message.path));
    }
    const std::pair<HeaderField, const std::string*> names[] = {
        {kInterface, &message.interface},
        {kMember, &message.member},
        {kErrorName, &message.errorName},
    };
    for (const auto& [code, name] : names) {
        if (!name->empty()) {
            field(code, BusValue::String(*name));
        }
    }
    if (message.replySerial != 0) {
        field(kReplySerial, BusValue::Uint32(message.replySerial));
    }
    if (!message.destination.empty()) {
        field(kDestination, BusValue::String(message.destination));
    }
    if (!message.sender.empty()) {
        field(kSender, BusValue::String(message.sender));
    }
    // An empty body has no signature field; ParseBusMessage then keeps its empty signature and
    // expects a body of no bytes.
    if (!signature.empty()) {
        field(kSignature, BusValue::Signature(signature));
    }

    std::string out;
    Writer writer(out);
    // Four single bytes: byte order, type, flags, protocol version. They put the body's length at
    // offset 4, the serial at 8 and the field array's length at 12, where FrameBusMessage and
    // ParseBusMessage look for them.
    out += 'l';
    out.push_back(static_cast<char>(message.type));
    out.push_back(static_cast<char>(message.flags));
    out.push_back('\1');
    writer.fixed(0, 4);  // the body's length, known at the end
    writer.fixed(message.serial, 4);
    if (!writer.value(BusValue::Array("(yv)", std::move(fields)), "a(yv)")) {
        return {};
    }
    // The header is padded to a multiple of 8 even without a body. The padding counts neither in
    // the array's length nor in the body's, so bodyStart is taken after it.
    writer.align(8);
    const std::size_t bodyStart = out.size();
    std::size_t at = 0;
    for (const BusValue& value : message.body) {
        if (!writer.value(value, std::string_view(signature).substr(at, value.signature.size()))) {
            return {};
        }
        at += value.signature.size();
    }
    writer.patch32(4, static_cast<std::uint32_t>(out.size() - bodyStart));
    if (out.size() > kMaxBusMessage) {
        return {};
    }
    return out;
}

// Needs just the fixed 16 bytes and does not ask whether the rest has arrived: length may exceed
// bytes.size(), and the caller then waits for more.
BusFrame FrameBusMessage(std::string_view bytes, std::size_t most) {
    BusFrame frame;
    if (bytes.size() < 16) {
        return frame;
    }
    if (bytes[0] != 'l' && bytes[0] != 'B') {
        frame.refused = "a message in no known byte order";
        return frame;
    }
    if (bytes[3] != '\1') {
        frame.refused = "a message of another protocol version";
        return frame;
    }
    const bool big = bytes[0] == 'B';
    // Both lengths are widened to 64 bits because their sum can exceed 32. The fields are rounded
    // up to 8 for the header's padding: 109 gives 116 with 7 added, and 112 with the low bits
    // cleared.
    const std::uint64_t body = Read32(bytes, 4, big);
    const std::uint64_t fields = Read32(bytes, 12, big);
    const std::uint64_t length = 16 + ((fields + 7) & ~std::uint64_t{7}) + body;
    if (length > most) {
        frame.refused = "a message of " + std::to_string(length) + " bytes, more than the " +
                        std::to_string(most) + " this program reads";
        return frame;
    }
    frame.length = static_cast<std::size_t>(length);
    return frame;
}

// Checks the frame, reads the header fields, tests that the type has the fields it needs, then
// reads the body by the signature from the header. message is filled on the way, so after a
// refusal it may hold a part and should not be used.
std::string ParseBusMessage(std::string_view bytes, BusMessage& message) {
    const BusFrame frame = FrameBusMessage(bytes);
    if (!frame.refused.empty()) {
        return frame.refused;
    }
    if (frame.length == 0 || frame.length != bytes.size()) {
        return "a message cut short";
    }
    const bool big = bytes[0] == 'B';
    message = BusMessage{};
    message.type = static_cast<std::uint8_t>(bytes[1]);
    message.flags = static_cast<std::uint8_t>(bytes[2]);
    message.serial = Read32(bytes, 8, big);
    if (message.type == 0) {
        return "a message of type 0";
    }
    if (message.serial == 0) {
        return "a message without a serial";
    }
    const std::size_t bodyLength = Read32(bytes, 4, big);

    // The header's reader ends where the body begins, so no header field can reach into the body.
    // The frame's length equals bytes.size() by now, so the subtraction cannot wrap.
    Reader reader(bytes.substr(0, bytes.size() - bodyLength), big);
    std::uint64_t skipped = 0;
    // Steps over the first 12 bytes so that the reader stands at the array's length while its
    // offsets still count from the message's start, as the padding requires.
    for (int i = 0; i < 3; ++i) {
        reader.fixed(4, skipped);  // the fixed start, known good
    }
    BusValue fields;
    if (!reader.value("a(yv)", 0, fields) || !reader.align(8)) {
        return Join("a header with ", reader.why());
    }
    if (reader.at() != bytes.size() - bodyLength) {
        return "a header whose length is wrong";
    }
    std::string signature;
    std::uint32_t seen = 0;
    for (const BusValue& field : fields.items) {
        const auto code = static_cast<std::uint8_t>(field.items[0].number);
        // The indexes need no checks: reading as "a(yv)" gives each field two items, and its
        // variant exactly one.
        const BusValue& value = field.items[1].items[0];
        // The range keeps the shift within the 32 bits of seen and the index within kTypes.
        if (code >= 1 && code <= 9) {
            if ((seen & (1u << code)) != 0) {
                return "a header field given twice";
            }
            seen |= 1u << code;
        }
        // Indexed by code. Checking the type first lets the switch take text or number directly: a
        // path sent as "s", say, would not have been tested as an object path.
        static constexpr const char* kTypes[] = {"", "o", "s", "s", "s", "u", "s", "s", "g", "u"};
        if (code >= 1 && code <= 9 && value.signature != kTypes[code]) {
            return "a header field of the wrong type";
        }
        switch (code) {
            case kPath:
                message.path = value.text;
                break;
            case kInterface:
                message.interface = value.text;
                break;
            case kMember:
                message.member = value.text;
                break;
            case kErrorName:
                message.errorName = value.text;
                break;
            case kReplySerial:
                message.replySerial = static_cast<std::uint32_t>(value.number);
                if (message.replySerial == 0) {
                    return "a reply to serial 0";
                }
                break;
            case kDestination:
                message.destination = value.text;
                break;
            case kSender:
                message.sender = value.text;
                break;
            case kSignature:
                signature = value.text;
                break;
            case kUnixFds:
                if (value.number != 0) {
                    return "file descriptors, which this connection does not take";
                }
                break;
            default:
                break;  // unknown fields are for later versions
        }
    }
    // Runs after all fields are read, as they may come in any order. An empty name counts as
    // missing, just as a field that was not sent.
    switch (message.type) {
        case BusMessage::MethodCall:
            if (message.path.empty() || message.member.empty()) {
                return "a call without its path or member";
            }
            break;
        case BusMessage::MethodReturn:
            if (message.replySerial == 0) {
                return "a reply that names no call";
            }
            break;
        case BusMessage::Error:
            if (message.replySerial == 0 || message.errorName.empty()) {
                return "an error that names no call or no error";
            }
            break;
        case BusMessage::Signal:
            if (message.path.empty() || message.interface.empty() || message.member.empty()) {
                return "a signal without its path, interface or member";
            }
            break;
        default:
            return {};  // a later type: read past, not understood
    }

    // The body starts 8-aligned, so alignment within it is relative to its start.
    Reader body(bytes.substr(bytes.size() - bodyLength), big);
    if (!body.values(signature, message.body)) {
        return Join("a body with ", body.why());
    }
    // Together with the check in values this makes the signature and the body's length agree
    // exactly: values that need more bytes fail there, bytes left over fail here.
    if (body.at() != bodyLength) {
        return "a body longer than its signature";
    }
    return {};
}
