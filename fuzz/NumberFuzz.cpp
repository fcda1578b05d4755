// SPDX-License-Identifier: GPL-3.0-or-later
// The number rule of the settings file (the interval, the window's place) on
// any text. Input: the text.
//
// Properties, besides no undefined behaviour in the conversions: the rounding
// and the single-precision edge stay in range; a window edge written as
// PositionText reads back as the same single-precision value.
#include <cmath>
#include <limits>

#include "config/NumberText.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const double number = LeadingNumber(text);
    FUZZ_REQUIRE(!std::isnan(number), text);
    FUZZ_REQUIRE(std::isfinite(number), text);

    const std::int32_t rounded = RoundHalfEven(number);
    FUZZ_REQUIRE(std::fabs(static_cast<double>(rounded) - number) <= 0.5 ||
                     rounded == std::numeric_limits<std::int32_t>::max() ||
                     rounded == std::numeric_limits<std::int32_t>::min(),
                 text);

    const float edge = SingleFromNumber(number);
    FUZZ_REQUIRE(std::isfinite(edge), text);
    const std::string written = PositionText(edge);
    const float back = SingleFromNumber(LeadingNumber(written));
    FUZZ_REQUIRE(back == edge || (edge == 0.0F && back == 0.0F), written);
    // The text a write produces is itself read the same way twice.
    FUZZ_REQUIRE(PositionText(back) == written, written);
    return 0;
}
