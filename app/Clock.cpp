// SPDX-License-Identifier: GPL-3.0-or-later
#include <iomanip>
#include <locale>
#include <sstream>

#include "ports/Clock.h"

namespace {

const std::locale& UserLocale() {
    static const std::locale user = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return user;
}

std::string Format(const std::tm& when, const char* pattern) {
    std::ostringstream out;
    out.imbue(UserLocale());
    out << std::put_time(&when, pattern);
    return out.str();
}

}  // namespace

std::tm SystemClock::now() const {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string ShortDate(const std::tm& when) {
    return Format(when, "%x");
}
std::string LongTime(const std::tm& when) {
    return Format(when, "%X");
}
