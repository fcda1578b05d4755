// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

// Digits kept of a longer mantissa: more than enough to round a double
// correctly; the rest only tells whether something non-zero was cut.
constexpr std::size_t kKeptDigits = 800;
// An exponent beyond this is overflow or underflow whatever the mantissa; the
// cap keeps a text of a million digits from wrapping the counter.
constexpr long long kExponentCap = 100000000;

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Walks the text one significant character at a time, stepping over the
// blanks the rule ignores.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) { skip(); }
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    void next() {
        ++pos_;
        skip();
    }
    std::size_t mark() const { return pos_; }
    void reset(std::size_t mark) { pos_ = mark; }

  private:
    void skip() {
        while (pos_ < text_.size() && IsIgnored(text_[pos_])) {
            ++pos_;
        }
    }
    std::string_view text_;
    std::size_t pos_ = 0;
};

long long Clamp(long long value) {
    if (value > kExponentCap) {
        return kExponentCap;
    }
    if (value < -kExponentCap) {
        return -kExponentCap;
    }
    return value;
}

}  // namespace

double LeadingNumber(std::string_view text) {
    Cursor at(text);
    bool negative = false;
    if (at.peek() == '+' || at.peek() == '-') {
        negative = at.peek() == '-';
        at.next();
    }

    // Significant digits without leading zeros; the value is
    // digits x 10^exponent.
    std::string digits;
    long long exponent = 0;
    bool sawDigit = false;
    bool sticky = false;  // a non-zero digit was dropped beyond kKeptDigits
    while (IsDigit(at.peek())) {
        char c = at.peek();
        sawDigit = true;
        if (digits.empty() && c == '0') {
            // leading zero: no weight
        } else if (digits.size() < kKeptDigits) {
            digits.push_back(c);
        } else {
            exponent = Clamp(exponent + 1);
            sticky = sticky || c != '0';
        }
        at.next();
    }
    if (at.peek() == '.') {
        at.next();
        while (IsDigit(at.peek())) {
            char c = at.peek();
            sawDigit = true;
            if (digits.empty() && c == '0') {
                exponent = Clamp(exponent - 1);
            } else if (digits.size() < kKeptDigits) {
                digits.push_back(c);
                exponent = Clamp(exponent - 1);
            } else {
                sticky = sticky || c != '0';
            }
            at.next();
        }
    }
    if (!sawDigit) {
        return 0;
    }

    // An exponent counts only with at least one digit; "1e" and "1e+" are 1.
    char letter = at.peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        std::size_t before = at.mark();
        at.next();
        bool negativeExponent = false;
        if (at.peek() == '+' || at.peek() == '-') {
            negativeExponent = at.peek() == '-';
            at.next();
        }
        if (IsDigit(at.peek())) {
            long long written = 0;
            while (IsDigit(at.peek())) {
                written = Clamp(written * 10 + (at.peek() - '0'));
                at.next();
            }
            exponent = Clamp(exponent + (negativeExponent ? -written : written));
        } else {
            at.reset(before);
        }
    }

    if (digits.empty()) {
        return 0;
    }
    if (sticky) {
        digits.push_back('1');
        exponent = Clamp(exponent - 1);
    }

    // Decimal exponent of the leading digit: beyond the range of a double
    // either way, the answer is known without parsing.
    long long magnitude = exponent + static_cast<long long>(digits.size()) - 1;
    constexpr double kLargest = std::numeric_limits<double>::max();
    if (magnitude > 400) {
        return negative ? -kLargest : kLargest;
    }
    if (magnitude < -400) {
        return 0;
    }

    std::string normal = digits + "e" + std::to_string(exponent);
    double value = 0;
    auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Callers take the number as a window edge or an index: the largest
        // finite value serves them where infinity would not.
        value = magnitude > 0 ? kLargest : 0.0;
    } else if (error != std::errc()) {
        return 0;
    }
    if (value == 0) {
        return 0;
    }
    return negative ? -value : value;
}

std::int32_t RoundHalfEven(double value) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0) {
        return kMax;
    }
    if (value <= -2147483649.0) {
        return kMin;
    }
    double floor = std::floor(value);
    double rest = value - floor;
    double rounded = floor;
    if (rest > 0.5) {
        rounded = floor + 1;
    } else if (rest == 0.5) {
        rounded = std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
    }
    if (rounded > kMax) {
        return kMax;
    }
    if (rounded < kMin) {
        return kMin;
    }
    return static_cast<std::int32_t>(rounded);
}

float SingleFromNumber(double value) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value > kLargest) {
        return kLargest;
    }
    if (value < -kLargest) {
        return -kLargest;
    }
    return static_cast<float>(value);
}

std::string PositionText(float twips) {
    if (!std::isfinite(twips) || twips == 0) {
        return "0";  // also turns -0 into "0"
    }
    char buffer[64];
    std::to_chars_result written{};
    // Every whole number up to 2^24 is exact in single precision: write it
    // in plain digits, as a window edge is expected to read.
    if (std::fabs(twips) < 16777216.0f && std::trunc(twips) == twips) {
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long>(twips));
    } else {
        written = std::to_chars(buffer, buffer + sizeof buffer, twips);
    }
    if (written.ec != std::errc()) {
        return "0";
    }
    std::string text(buffer, written.ptr);
    // The shortest form writes exponents as "e+30" or "e-07"; the settings
    // file has always held "E+30" and "E-07".
    std::size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string power = text.substr(e + 1);
        char sign = '+';
        if (!power.empty() && (power[0] == '+' || power[0] == '-')) {
            sign = power[0];
            power.erase(0, 1);
        }
        // At least two digits.
        if (power.size() < 2) {
            power.insert(0, 2 - power.size(), '0');
        }
        text = mantissa + 'E' + sign + power;
    }
    return text;
}
