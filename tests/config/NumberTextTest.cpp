// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "config/NumberText.h"

namespace {

// Tests the conversions between setting texts and numbers. LeadingNumber reads a double from the
// start of a text, RoundHalfEven makes a 32-bit index of it, SingleFromNumber narrows it to a
// float, and PositionText writes a float as text. Each is tested alone on a table or a few values,
// then in the chains text to index and float to text and back. Input that is out of range or no
// number has to end in a finite, clamped value or 0.
struct NumberCase {
    const char* text;
    double expected;
};

class LeadingNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumberTest, ReadsTheLeadingDecimalNumber) {
    const NumberCase& c = GetParam();
    double got = LeadingNumber(c.text);
    EXPECT_DOUBLE_EQ(got, c.expected) << "text \"" << c.text << "\"";
    EXPECT_TRUE(std::isfinite(got));
}

// The result for a number too large for a double, in place of infinity.
constexpr double kMax = std::numeric_limits<double>::max();

// Space, tab and line feed are skipped even inside a number, but a carriage return is not: "\r10"
// stops at once and gives 0. "0x1A" is 0 because reading stops at the x. A letter E or D counts as
// an exponent only if digits follow, so "7D" is 7 while "1D2" is 100.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadingNumberTest,
    testing::Values(
        // blanks anywhere are ignored
        NumberCase{" 10", 10}, NumberCase{"10 minutes", 10}, NumberCase{"1 0", 10},
        NumberCase{"\t1\n2 ", 12}, NumberCase{"- 5", -5}, NumberCase{"1 . 5", 1.5},
        // the interval examples
        NumberCase{"1.5", 1.5}, NumberCase{"2.5", 2.5}, NumberCase{"59.5", 59.5},
        NumberCase{"60.5", 60.5}, NumberCase{"60", 60},
        // a comma is not a decimal point, stops at what does not fit
        NumberCase{"1,5", 1}, NumberCase{"12abc", 12}, NumberCase{"1.5.3", 1.5},
        NumberCase{"--5", 0}, NumberCase{"+5", 5}, NumberCase{"-5", -5},
        // no number
        NumberCase{"", 0}, NumberCase{"abc", 0}, NumberCase{"   ", 0}, NumberCase{"-", 0},
        NumberCase{".", 0}, NumberCase{"+.", 0}, NumberCase{"e5", 0}, NumberCase{"nan", 0},
        NumberCase{"NaN", 0}, NumberCase{"inf", 0}, NumberCase{"-infinity", 0},
        NumberCase{"0x1A", 0}, NumberCase{"\r10", 0},
        // fractions without digits on one side
        NumberCase{".5", 0.5}, NumberCase{"-.5", -0.5}, NumberCase{"5.", 5},
        NumberCase{"0.000125", 0.000125},
        // exponents with E or D, either case
        NumberCase{"1e9", 1e9}, NumberCase{"1E9", 1e9}, NumberCase{"1D2", 100},
        NumberCase{"1d2", 100}, NumberCase{"2.5e-3", 0.0025}, NumberCase{"1e+2", 100},
        NumberCase{"5.e3", 5000}, NumberCase{"1e30", 1e30}, NumberCase{"1 e 3", 1000},
        // a dangling exponent is ignored
        NumberCase{"1e", 1}, NumberCase{"1e+", 1}, NumberCase{"1E-x", 1}, NumberCase{"7D", 7},
        // big and out-of-range values stay finite
        NumberCase{"-99999999", -99999999}, NumberCase{"1e999", kMax}, NumberCase{"-1e999", -kMax},
        NumberCase{"1e-999", 0}, NumberCase{"-1e-999", 0},
        NumberCase{"1e99999999999999999999", kMax}, NumberCase{"0e999999", 0},
        NumberCase{"000000000000000000000000042", 42}));

TEST(LeadingNumber, HugeTextsAreReadInFull) {
    // A million digits: the value overflows but stays finite.
    std::string digits(1000000, '9');
    EXPECT_EQ(LeadingNumber(digits), kMax);
    // Leading zeros of a fraction and far digits do not disturb the value.
    EXPECT_DOUBLE_EQ(LeadingNumber("0." + std::string(200, '0') + "5"), 5e-201);
    // The digits alone make 1e1000, beyond a double, and e-1000 brings the value back to 1.
    // Clamping must therefore wait until the exponent has been applied.
    EXPECT_DOUBLE_EQ(LeadingNumber("1" + std::string(1000, '0') + "e-1000"), 1);
    EXPECT_DOUBLE_EQ(LeadingNumber("2.5" + std::string(5000, '0') + "1"), 2.5);
    // An exponent of a million digits.
    EXPECT_EQ(LeadingNumber("1e" + std::string(1000000, '7')), kMax);
    // Too small for a double, so the value goes to 0, where the positive exponent above went to
    // the largest double.
    EXPECT_EQ(LeadingNumber("1e-" + std::string(1000000, '7')), 0);
    // Binary bytes and NUL bytes are characters that do not fit.
    EXPECT_EQ(LeadingNumber(std::string("12\0"
                                        "34",
                                        5)),
              12);
    // The literal is in two pieces because a hex escape takes in every hex digit after it; joined,
    // "\xfe12" would be a single escape.
    EXPECT_EQ(LeadingNumber("\xff\xfe"
                            "12"),
              0);
}

TEST(LeadingNumber, RoundsLongMantissasCorrectly) {
    // 2^53 + 1 lies halfway between two doubles; a digit far out decides.
    EXPECT_EQ(LeadingNumber("9007199254740993"), 9007199254740992.0);
    // The 900 zeros and the 1 are 901 more digits, and e-901 moves them behind the decimal point.
    // The value is then just above the halfway point and must round up to ...994, where the exact
    // tie above went to the even ...992. Dropping far digits would lose that.
    EXPECT_EQ(LeadingNumber("9007199254740993" + std::string(900, '0') + "1e-901"),
              9007199254740994.0);
}

struct RoundCase {
    double value;
    std::int32_t expected;
};

class RoundHalfEvenTest : public testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEvenTest, RoundsHalvesToEven) {
    EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().expected) << GetParam().value;
}

// Halves go to the even neighbour, so 1.5 and 2.5 both give 2. 0.49999999999999994 is the largest
// double below 0.5; adding 0.5 and cutting off the fraction would wrongly give 1. Values outside
// 32 bits stop at the nearer end of the range: 2147483647.5 would round to 2147483648 and is held
// at 2147483647. NaN gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundHalfEvenTest,
    testing::Values(RoundCase{1.5, 2}, RoundCase{2.5, 2}, RoundCase{59.5, 60}, RoundCase{60.5, 60},
                    RoundCase{-0.5, 0}, RoundCase{-1.5, -2}, RoundCase{-2.5, -2},
                    RoundCase{0.49999999999999994, 0}, RoundCase{2.51, 3}, RoundCase{-2.51, -3},
                    RoundCase{10, 10}, RoundCase{0, 0}, RoundCase{2147483647.4, 2147483647},
                    RoundCase{2147483647.5, 2147483647}, RoundCase{1e30, 2147483647},
                    RoundCase{-2147483648.5, -2147483648}, RoundCase{-1e30, -2147483647 - 1},
                    RoundCase{std::numeric_limits<double>::infinity(), 2147483647},
                    RoundCase{-std::numeric_limits<double>::infinity(), -2147483647 - 1},
                    RoundCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(RoundHalfEven, IndexOfTheIntervalTexts) {
    // The two steps in a row: "60.5" reads as 60.5 and rounds to the even 60, while "1e30" stays a
    // finite double and is clamped only by the rounding.
    struct {
        const char* text;
        std::int32_t index;
    } cases[] = {
        {" 10", 10},         {"10 minutes", 10}, {"1 0", 10},         {"1.5", 2}, {"2.5", 2},
        {"59.5", 60},        {"60.5", 60},       {" 2", 2},           {"abc", 0}, {"", 0},
        {"1e9", 1000000000}, {"-5", -5},         {"1e30", 2147483647}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(LeadingNumber(c.text)), c.index) << c.text;
    }
}

struct PositionCase {
    float value;
    const char* text;
};

class PositionTextTest : public testing::TestWithParam<PositionCase> {};

TEST_P(PositionTextTest, WritesTheShortestText) {
    EXPECT_EQ(PositionText(GetParam().value), GetParam().text);
}

// Whole numbers such as 16777215 are written out, while 1e8 already takes the exponent form, with
// a sign and at least two digits. -99999999 has no exact float and is stored as -1e8, hence its
// text. Negative zero loses its sign, and infinities and NaN are written as "0".
INSTANTIATE_TEST_SUITE_P(
    Table, PositionTextTest,
    testing::Values(PositionCase{0.0f, "0"}, PositionCase{-0.0f, "0"},
                    PositionCase{1440.0f, "1440"}, PositionCase{-15.0f, "-15"},
                    PositionCase{100000.0f, "100000"}, PositionCase{10000000.0f, "10000000"},
                    PositionCase{16777215.0f, "16777215"}, PositionCase{12.5f, "12.5"},
                    PositionCase{-0.25f, "-0.25"}, PositionCase{0.1f, "0.1"},
                    PositionCase{1e30f, "1E+30"}, PositionCase{-1e30f, "-1E+30"},
                    PositionCase{1.5e-7f, "1.5E-07"}, PositionCase{1e8f, "1E+08"},
                    PositionCase{-99999999.0f, "-1E+08"},
                    PositionCase{std::numeric_limits<float>::infinity(), "0"},
                    PositionCase{-std::numeric_limits<float>::infinity(), "0"},
                    PositionCase{std::numeric_limits<float>::quiet_NaN(), "0"}));

TEST(PositionText, ReadsBackToTheSameSingle) {
    // A spread of values over the whole range, through the reading rule and
    // the conversion to a single, as the settings load does.
    std::uint32_t bits = 0x00000001u;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps at 2^32, so the sequence is well defined and the same on every
        // run; a failing value can be reproduced.
        bits = bits * 1664525u + 1013904223u;
        float value;
        // Reads the bits as a float, which reaches tiny, huge and negative values alike. memcpy
        // does so without breaking the aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN are written as "0", so they cannot read back to themselves.
        if (!std::isfinite(value)) {
            continue;
        }
        std::string text = PositionText(value);
        // The text must hold no blank, and its exponent letter is a capital E.
        EXPECT_EQ(text.find_first_of(" e"), std::string::npos) << text;
        float back = SingleFromNumber(LeadingNumber(text));
        if (value == 0) {
            EXPECT_EQ(back, 0.0f);
        } else {
            // ASSERT ends the loop at the first mismatch, so a broken conversion does not print a
            // failure for each value.
            ASSERT_EQ(back, value) << text;
        }
    }
}

TEST(SingleFromNumber, ClampsToTheRangeOfASingle) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    // 1e30 lies within a float's range, so it is only rounded to the nearest float; 1e300 does not
    // and is clamped, with its sign kept.
    EXPECT_EQ(SingleFromNumber(1e30), 1e30f);
    EXPECT_EQ(SingleFromNumber(-1440), -1440.0f);
    EXPECT_EQ(SingleFromNumber(1e300), kLargest);
    EXPECT_EQ(SingleFromNumber(-1e300), -kLargest);
    EXPECT_EQ(SingleFromNumber(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    // Clamped twice: LeadingNumber stops at the largest double, then the conversion at the largest
    // float.
    EXPECT_EQ(SingleFromNumber(LeadingNumber("1e999")), kLargest);
}

}  // namespace
