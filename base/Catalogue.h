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
#include <vector>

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
// untranslated and fuzzy entries are left out. causes, when given, gets the
// msgid of every entry marked "#. cause", finished or not.
std::unordered_map<std::string, std::string> ParsePoText(
    std::string_view po, std::vector<std::string>* causes = nullptr);

// A cause of a failure, in English: pattern with %1 … %9 filled by args.
// The English text is data (the state file, the log and the journal keep
// it); only where it is shown does TrCause give it in the program's
// language. The catalogue check collects these literals as patterns of
// causes; an argument is never empty and two never stand side by side, so
// the filled text can be taken apart again.
std::string CauseText(std::string_view pattern, std::initializer_list<std::string_view> args = {});

// A text made by CauseText in the program's language: the catalogue's cause
// pattern whose literal parts match it (the one with the most literal text
// first, each argument as short as the rest allows), filled with its
// arguments, each translated in turn when it is a cause itself. An argument
// between double quotes (a server's reply, a name) is outside text and never
// translated; a text no pattern matches comes back as it is.
std::string TrCause(std::string_view english);
std::string TrCauseIn(const std::string& language, std::string_view english);
