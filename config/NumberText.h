#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The leading number of a text: blanks, tabs and line feeds anywhere are
// ignored, then the longest leading decimal number is taken (sign, digits, a
// full stop and digits, an exponent with E or D). No number gives 0.
double LeadingNumber(std::string_view text);

// Rounds to the nearest 32-bit integer, halves to the even neighbour; values
// beyond the range are clamped, NaN gives 0.
std::int32_t RoundHalfEven(double value);

// A window edge as the shortest decimal text of its single-precision value.
std::string PositionText(float twips);
