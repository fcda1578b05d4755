// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every fuzz target shares: a property that fails stops the run with the
// input saved (abort is what libFuzzer reports as a crash), and the checks of
// the texts a user is shown.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] inline void FuzzFailure(const char* property, std::string_view shown) {
    std::fprintf(stderr, "\nproperty broken: %s\n  [%.*s]\n", property,
                 static_cast<int>(shown.size() > 2000 ? 2000 : shown.size()), shown.data());
    std::abort();
}

#define FUZZ_REQUIRE(condition, shown)        \
    do {                                      \
        if (!(condition)) {                   \
            FuzzFailure(#condition, (shown)); \
        }                                     \
    } while (false)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every separator byte: the parts a target hands out.
inline std::vector<std::string> SplitInput(std::string_view input, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = input.find(separator, start);
        parts.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// One line that a terminal or a notification shows as it is: no control
// character (C0, DEL), and not longer than maxBytes.
inline bool IsOneSafeLine(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes) {
        return false;
    }
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

// Only printable ASCII: what a peer's text may become in a cause.
inline bool IsPrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c >= 0x7f) {
            return false;
        }
    }
    return true;
}
