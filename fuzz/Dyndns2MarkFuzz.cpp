// SPDX-License-Identifier: GPL-3.0-or-later
// A dyndns2 target's mark file as the next check reads it back (any bytes a
// cut write, a user or another program left there). Input: the file's bytes.
//
// Properties: a mark that reads is written back to a text that reads as the
// same mark, and its cause stays one line.
#include "fuzz/FuzzSupport.h"
#include "net/Dyndns2Mark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<Dyndns2Mark> mark = ReadDyndns2Mark(AsText(data, size));
    if (mark) {
        const std::string text = Dyndns2MarkText(*mark);
        const std::optional<Dyndns2Mark> again = ReadDyndns2Mark(text);
        FUZZ_REQUIRE(again && *again == *mark, text);
        FUZZ_REQUIRE(mark->failuresInRow >= 0, text);
    }
    return 0;
}
