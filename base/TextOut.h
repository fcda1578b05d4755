// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <iosfwd>
#include <string_view>
#include <type_traits>

// Where the program's own lines go: standard output or error through the C
// library, or (for the tests) a C++ stream. Standard streams are written
// without std::cout and std::cerr, whose start-up builds the whole C++
// locale: half a megabyte of the C++ library's code that the program never
// needs otherwise. Copied by value; it holds a pointer only.
class TextOut {
  public:
    TextOut(std::FILE* file) : file_(file) {}            // NOLINT(google-explicit-constructor)
    TextOut(std::ostream& stream) : stream_(&stream) {}  // NOLINT(google-explicit-constructor)

    TextOut& operator<<(std::string_view text);
    TextOut& operator<<(char c) { return *this << std::string_view(&c, 1); }
    // A number would be taken for a character: say it through std::to_string.
    template <typename Number>
    requires std::is_arithmetic_v<Number> TextOut& operator<<(Number) = delete;
    // Ends the line and hands it on at once, as std::endl does.
    struct EndLine {};
    TextOut& operator<<(EndLine);
    void flush();

  private:
    std::FILE* file_ = nullptr;
    std::ostream* stream_ = nullptr;
};

inline constexpr TextOut::EndLine kEndLine{};
