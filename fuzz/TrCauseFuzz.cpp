// SPDX-License-Identifier: GPL-3.0-or-later
// A cause shown in French: TrCause takes any text apart against the
// catalogue's patterns, and a cause quotes what servers sent. Input: the text.
//
// Property: English gives the text back as it is; French ends (its work is
// bounded), adds no control character to a text that has none, stays within
// a bounded length, and keeps every quoted part (a server's words) whole.
#include "base/Catalogue.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A French pattern is at most about twice its English one, nested a few times.
constexpr std::size_t kGrowth = 4;
constexpr std::size_t kSlack = 4000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    FUZZ_REQUIRE(TrCauseIn("en", text) == text, text);
    const std::string french = TrCauseIn("fr", text);
    FUZZ_REQUIRE(french.size() <= kGrowth * text.size() + kSlack, french);
    if (IsOneSafeLine(text, text.size())) {
        FUZZ_REQUIRE(IsOneSafeLine(french, french.size()), french);
    }
    // Each quoted part of a one-line text made visible (no quote inside a
    // quote) is still there.
    if (IsOneSafeLine(text, text.size())) {
        for (std::size_t open = text.find('"'); open != std::string_view::npos;) {
            const std::size_t close = text.find('"', open + 1);
            if (close == std::string_view::npos) {
                break;
            }
            const std::string_view quoted = text.substr(open, close - open + 1);
            FUZZ_REQUIRE(french.find(quoted) != std::string::npos, french);
            open = text.find('"', close + 1);
        }
    }
    return 0;
}
