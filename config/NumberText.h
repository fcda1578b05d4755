// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The leading number of a text: blanks, tabs and line feeds anywhere are
// ignored, then the longest leading decimal number is taken (sign, digits, a
// full stop and digits, an exponent with E or D). No number gives 0. ".5" is
// 0.5, "5." is 5, an exponent without digits is ignored ("1e" is 1); a value
// beyond the range of a double gives the largest finite double with its sign.
double LeadingNumber(std::string_view text);

// Rounds to the nearest 32-bit integer, halves to the even neighbour; values
// beyond the range are clamped, NaN gives 0.
std::int32_t RoundHalfEven(double value);

// A number taken as a single-precision window edge: values beyond the range of
// a float are clamped to its largest finite value, NaN gives 0 (a plain cast
// would be undefined there).
float SingleFromNumber(double value);

// A window edge as the shortest decimal text of its single-precision value:
// whole numbers below 2^24 in plain digits ("1440", "-15"), others in the
// shortest form that reads back to the same value ("12.5", "1E+30",
// "1.5E-07"). Infinity and NaN write "0".
std::string PositionText(float twips);
