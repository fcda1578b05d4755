// Placeholder: the number reading rule is written in its own change.
#include "config/NumberText.h"

#include <cstdlib>

double LeadingNumber(std::string_view text) {
    return std::atof(std::string(text).c_str());
}
std::int32_t RoundHalfEven(double value) {
    return static_cast<std::int32_t>(value);
}
std::string PositionText(float twips) {
    return std::to_string(static_cast<long>(twips));
}
