// SPDX-License-Identifier: GPL-3.0-or-later
// What a bus sends, any bytes at all: the frame of the first message and the
// message itself. Input: the bytes as read from the socket.
//
// Properties: a frame is at least the fixed start and never beyond the
// limit; a message that is read is written again (little-endian) and reads
// back as the same message, within the same limit.
#include "fuzz/FuzzSupport.h"
#include "platform/BusMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = AsText(data, size);
    const BusFrame frame = FrameBusMessage(bytes);
    FUZZ_REQUIRE(frame.length == 0 || (frame.length >= 16 && frame.length <= kMaxBusMessage),
                 frame.refused);
    FUZZ_REQUIRE(frame.refused.empty() || frame.length == 0, frame.refused);
    if (frame.length == 0 || frame.length > size) {
        // Read whole anyway: a frame cut short must be refused, not read past.
        BusMessage cut;
        FUZZ_REQUIRE(!ParseBusMessage(bytes, cut).empty(), "cut");
        return 0;
    }
    BusMessage message;
    if (!ParseBusMessage(bytes.substr(0, frame.length), message).empty()) {
        return 0;
    }
    FUZZ_REQUIRE(message.serial != 0, "serial");
    const std::string again = EncodeBusMessage(message);
    // Only padding can make it longer, and only by the limit.
    FUZZ_REQUIRE(!again.empty() || frame.length > kMaxBusMessage - 256, "written again");
    if (again.empty()) {
        return 0;
    }
    BusMessage reread;
    const std::string refused = ParseBusMessage(again, reread);
    FUZZ_REQUIRE(refused.empty(), refused);
    FUZZ_REQUIRE(reread == message, "read back");
    return 0;
}
