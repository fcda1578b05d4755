// SPDX-License-Identifier: GPL-3.0-or-later
// The core's texts in the program's language (base/Language.h): what the
// command line, --check, --status and the messages on standard error say.
// The catalogues are gettext's PO files (translations/quorvel-core_<language>.po),
// compiled into the program, so a copy in any directory and a locale that is
// not installed speak the same. Data never goes through here: log entries,
// the address files, the settings' keys and values stay as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

// english in the program's language; english itself where the catalogue has
// no finished translation. Only literal texts: the catalogue check finds them
// by these two names.
std::string Tr(std::string_view english);
// The same, then %1 … %9 replaced by args in order.
std::string TrArgs(std::string_view english, std::initializer_list<std::string_view> args);

// The same for a given language (tests).
std::string TrIn(const std::string& language, std::string_view english);

// %1 … %9 in pattern replaced by args; a number without an argument stays.
std::string FillArgs(std::string_view pattern, std::initializer_list<std::string_view> args);

// The finished entries of a PO file's text: msgid → msgstr; the header,
// untranslated and fuzzy entries are left out.
std::unordered_map<std::string, std::string> ParsePoText(std::string_view po);
