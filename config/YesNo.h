// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

// A yes/no setting as the settings file spells it: "Vrai" is yes, "Faux" is
// no, and any other word (none, "vrai", "oui") is neither, so each key's own
// default holds. The word itself is kept: a value written back gives the file
// its own bytes again. Every test of those two words is here.
class YesNo {
  public:
    YesNo() = default;
    // The file's word, as read.
    YesNo(std::string word) : word_(std::move(word)) {}
    YesNo(const char* word) : word_(word) {}

    // The word the program writes for a choice.
    static const char* WordFor(bool yes) { return yes ? "Vrai" : "Faux"; }
    static YesNo Of(bool yes) { return YesNo(WordFor(yes)); }

    // "Vrai": for keys that are off unless set.
    bool yes() const { return word_ == WordFor(true); }
    // "Faux": for keys that are on unless turned off.
    bool no() const { return word_ == WordFor(false); }
    // Yes, no, or neither (the key's default).
    std::optional<bool> chosen() const {
        return yes() || no() ? std::optional<bool>(yes()) : std::nullopt;
    }
    // This choice for a key that is off unless set, keeping the file's own
    // word while it already means that.
    YesNo keptOr(bool wanted) const { return yes() == wanted ? *this : Of(wanted); }

    const std::string& word() const { return word_; }
    bool empty() const { return word_.empty(); }
    void clear() { word_.clear(); }

    bool operator==(const YesNo&) const = default;
    bool operator==(const std::string& word) const { return word_ == word; }
    bool operator==(const char* word) const { return word_ == word; }

  private:
    std::string word_;
};

// For test failures: the word in quotes.
void PrintTo(const YesNo& value, std::ostream* out);
