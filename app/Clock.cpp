// SPDX-License-Identifier: GPL-3.0-or-later
#include <locale.h>
#include <clocale>
#include <ctime>

#include "ports/Clock.h"

namespace {

// The user's date and time formats (LC_TIME from the environment), as the C
// library keeps them: the same text a stream imbued with the user's locale
// writes, without building the stream library's whole locale for it.
locale_t UserTimeLocale() {
    static const locale_t user = [] {
        locale_t made = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (made == static_cast<locale_t>(nullptr)) {
            made = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        }
        return made;
    }();
    return user;
}

std::string Format(const std::tm& when, const char* pattern) {
    char text[256];
    const locale_t user = UserTimeLocale();
    const std::size_t length = user != static_cast<locale_t>(nullptr)
                                   ? ::strftime_l(text, sizeof text, pattern, &when, user)
                                   : std::strftime(text, sizeof text, pattern, &when);
    return std::string(text, length);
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
