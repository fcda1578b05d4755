// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Language.h"

#include <clocale>
#include <cstdlib>
#include <optional>

namespace {

// "fr_CA.UTF-8@euro" → "fr": the language part of a locale name.
std::string_view LanguagePart(std::string_view name) {
    const std::size_t end = name.find_first_of("_.@");
    // A name with none of these marks, such as "C", comes back whole.
    return end == std::string_view::npos ? name : name.substr(0, end);
}

// Only the language part is compared, and exactly: "fr_CA.UTF-8" gives "fr", while "FR" gives
// nothing.
std::optional<std::string> Shipped(std::string_view name) {
    const std::string_view language = LanguagePart(name);
    for (std::string_view shipped : kShippedLanguages) {
        if (language == shipped) {
            return std::string(shipped);
        }
    }
    return std::nullopt;
}

std::string_view Read(const EnvironmentReader& environment, const char* name) {
    const char* value = environment(name);
    // A string_view must not be built from a null pointer, so an unset variable becomes an empty
    // view.
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::string ChooseLanguage(const EnvironmentReader& environment) {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = Read(environment, name);
        // The first variable that is not empty decides, even when its language is not shipped:
        // LC_ALL=de_DE with LANG=fr_FR ends in English.
        if (!locale.empty()) {
            break;
        }
    }
    // An unset locale is the C locale too; there gettext ignores LANGUAGE,
    // whose list may name languages the C locale's texts cannot show.
    const bool plain = locale.empty() || locale == "C" || locale == "POSIX";
    std::string_view list = plain ? std::string_view() : Read(environment, "LANGUAGE");
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        // With "de:fr_CA:en", "de" is passed over and "fr_CA" gives "fr".
        if (std::optional<std::string> found = Shipped(entry); !entry.empty() && found) {
            return *found;
        }
        // After the last entry the list must be emptied here: npos + 1 wraps to 0, so substr would
        // return the same list and the loop would not end.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    if (std::optional<std::string> found = Shipped(locale); !plain && found) {
        return *found;
    }
    return std::string(kShippedLanguages.front());
}

const std::string& ProgramLanguage() {
    static const std::string chosen =
        ChooseLanguage([](const char* name) { return std::getenv(name); });
    return chosen;
}

void TakeUserLocaleKeepingSystemMessagesEnglish() {
    std::setlocale(LC_ALL, "");
    // This must come second, since LC_ALL sets LC_MESSAGES too.
    std::setlocale(LC_MESSAGES, "C");
}
