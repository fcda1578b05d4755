// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the program speaks, decided in one place for the core and
// the Qt side alike: the environment read the way gettext reads it.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

// The languages the program ships; the first is the source texts' own and
// the one every other language falls back to.
inline constexpr std::array<std::string_view, 2> kShippedLanguages = {"en", "fr"};

// Reads one environment variable; null or empty when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// LANGUAGE (a colon-separated list, ignored while the locale is plain C or
// POSIX), else the first set of LC_ALL, LC_MESSAGES and LANG; the first entry
// whose language is shipped wins, anything else gives English.
std::string ChooseLanguage(const EnvironmentReader& environment);

// The language of this process, chosen once from its environment.
const std::string& ProgramLanguage();

// Takes the user's locale for the C library (character classes, formats),
// but keeps its messages (strerror's texts) in English: they go into causes
// that the state file and the journal keep, which must read the same in every
// language; where a cause is shown, the program translates it itself.
void TakeUserLocaleKeepingSystemMessagesEnglish();
