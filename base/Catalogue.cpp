// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Catalogue.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/Language.h"

// Made by the build from translations/quorvel-core_*.po (cmake/EmbedCatalogues.cmake).
struct EmbeddedCatalogue {
    const char* language;
    const char* po;
};
extern const EmbeddedCatalogue kEmbeddedCatalogues[];
extern const std::size_t kEmbeddedCatalogueCount;

namespace {

// The text of one quoted PO string ("…" with C escapes), appended to out.
void AppendQuoted(std::string_view line, std::string& out) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (open == std::string_view::npos || close <= open) {
        return;
    }
    for (std::size_t i = open + 1; i < close; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < close) {
            c = line[++i];
            switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'r':
                    c = '\r';
                    break;
                default:
                    break;  // \" and \\ stand for themselves
            }
        }
        out += c;
    }
}

using Table = std::unordered_map<std::string, std::string>;

// A cause pattern taken apart: literal, slot, literal, … (a slot is the
// argument's index; literals may be empty at the ends).
struct CausePattern {
    std::vector<std::string> literals;  // one more than slots
    std::vector<int> slots;
    std::vector<bool> quoted;  // the slot stands between double quotes
    std::size_t literalBytes = 0;
    // Only punctuation between the arguments ("%1: %2"): it matches where one
    // of its arguments is a cause, never around outside text alone.
    bool wordless = true;
    std::string translated;  // empty: no finished translation
};

struct Catalogue {
    Table table;
    // Most literal text first, so "Login refused by %1" is tried before "%1 failed".
    std::vector<CausePattern> causes;
};

CausePattern TakeApart(std::string_view pattern) {
    CausePattern taken;
    taken.literals.emplace_back();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            taken.slots.push_back(pattern[i + 1] - '1');
            taken.quoted.push_back(i > 0 && pattern[i - 1] == '"' && i + 2 < pattern.size() &&
                                   pattern[i + 2] == '"');
            taken.literals.emplace_back();
            ++i;
            continue;
        }
        taken.literals.back() += pattern[i];
        ++taken.literalBytes;
        const char c = pattern[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            taken.wordless = false;
        }
    }
    return taken;
}

std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A cause of the second check page is the first page's cause with the page
// renamed (SecondPageCause in net/AddressConfirmation.cpp). Each pattern that
// names the check page gets that renamed form too, its translation renamed
// with the catalogue's own words for the two pages; where the translation
// does not hold them, the form stays untranslated.
void AddSecondPageForms(Table& table, std::vector<std::string>& causes) {
    const std::pair<std::string, std::string> names[] = {
        {"The check page", "The second check page"}, {"the check page", "the second check page"}};
    std::vector<std::string> added;
    for (const std::string& english : causes) {
        std::string renamed = english;
        for (const auto& [first, second] : names) {
            renamed = ReplacedAll(renamed, first, second);
        }
        if (renamed == english || table.count(renamed) != 0 ||
            std::find(causes.begin(), causes.end(), renamed) != causes.end()) {
            continue;
        }
        added.push_back(renamed);
        const auto translated = table.find(english);
        if (translated == table.end()) {
            continue;
        }
        std::string text = translated->second;
        bool all = true;
        for (const auto& [first, second] : names) {
            const auto from = table.find(first);
            const auto to = table.find(second);
            if (from == table.end() || to == table.end()) {
                all = false;
                break;
            }
            text = ReplacedAll(text, from->second, to->second);
        }
        if (all && text != translated->second) {
            table.emplace(renamed, text);
        }
    }
    causes.insert(causes.end(), added.begin(), added.end());
}

// The catalogue of one language, built on its first use: a run in English
// (which has none) parses nothing, a run in French only French.
Catalogue BuildCatalogue(const char* po) {
    Catalogue catalogue;
    std::vector<std::string> causes;
    catalogue.table = ParsePoText(po, &causes);
    AddSecondPageForms(catalogue.table, causes);
    for (const std::string& english : causes) {
        CausePattern pattern = TakeApart(english);
        if (pattern.literalBytes == 0) {
            continue;
        }
        auto found = catalogue.table.find(english);
        if (found != catalogue.table.end()) {
            pattern.translated = found->second;
        }
        catalogue.causes.push_back(std::move(pattern));
    }
    std::stable_sort(catalogue.causes.begin(), catalogue.causes.end(),
                     [](const CausePattern& a, const CausePattern& b) {
                         return a.literalBytes > b.literalBytes;
                     });
    return catalogue;
}

const Catalogue* CatalogueOf(const std::string& language) {
    for (std::size_t i = 0; i < kEmbeddedCatalogueCount; ++i) {
        if (language != kEmbeddedCatalogues[i].language) {
            continue;
        }
        // Texts are asked for from several threads; each catalogue is built
        // once and never changes after.
        static std::mutex building;
        static std::map<std::string, std::unique_ptr<const Catalogue>> built;
        const std::lock_guard<std::mutex> hold(building);
        std::unique_ptr<const Catalogue>& catalogue = built[language];
        if (!catalogue) {
            catalogue =
                std::make_unique<const Catalogue>(BuildCatalogue(kEmbeddedCatalogues[i].po));
        }
        return catalogue.get();
    }
    return nullptr;
}

const Table* TableOf(const std::string& language) {
    const Catalogue* catalogue = CatalogueOf(language);
    return catalogue == nullptr ? nullptr : &catalogue->table;
}

// One translation of a cause. Of all the ways the catalogue's patterns take
// the text apart, the one that explains most of it by their literal parts
// wins (so a fix or a detail after a cause is its own pattern, not outside
// text of the cause's); the first of equals, the most specific pattern with
// the shortest arguments. The work is bounded, so a long text of many
// separators (a server's reply) costs a bounded time.
// The recursion (a cause's arguments are causes) is bounded by kMaxDepth and
// the work allowed.
// NOLINTBEGIN(misc-no-recursion)
class CauseTranslation {
  public:
    CauseTranslation(const Catalogue& catalogue, std::string_view whole)
        : catalogue_(catalogue), whole_(whole), quotesBefore_(whole.size() + 1, 0) {
        for (std::size_t i = 0; i < whole.size(); ++i) {
            quotesBefore_[i + 1] = quotesBefore_[i] + (whole[i] == '"' ? 1 : 0);
        }
    }

    struct Found {
        std::string text;
        std::size_t explained = 0;  // bytes matched by literal parts
    };

    // text translated, or nothing when no pattern matches it (or the work ran out).
    const std::optional<Found>& translate(std::string_view text, int depth) {
        const auto key = std::make_pair(text.data(), text.size());
        auto known = memo_.find(key);
        if (known != memo_.end()) {
            return known->second;
        }
        std::optional<Found> best;
        if (depth <= kMaxDepth && !text.empty()) {
            for (const CausePattern& pattern : catalogue_.causes) {
                if (pattern.literalBytes > text.size() || budget_ <= 0) {
                    continue;
                }
                std::vector<std::string_view> args(pattern.slots.size());
                int matches = 0;
                match(pattern, text, 0, 0, args, [&] {
                    Found filled = fill(pattern, args, depth);
                    if (pattern.wordless && filled.explained == 0) {
                        return ++matches < kMaxMatches;
                    }
                    if (!best || filled.explained > best->explained) {
                        best = std::move(filled);
                    }
                    return ++matches < kMaxMatches;
                });
            }
        }
        return memo_.emplace(key, std::move(best)).first->second;
    }

  private:
    static constexpr int kMaxDepth = 4;
    static constexpr int kMaxMatches = 8;

    // Calls found() for each way text (from at) matches the pattern's pieces
    // from piece on, args filled, the shortest arguments first, until found
    // says stop; false once stopped.
    template <typename OnMatch>
    bool match(const CausePattern& pattern, std::string_view text, std::size_t at,
               std::size_t piece, std::vector<std::string_view>& args, OnMatch&& found) {
        if (--budget_ <= 0) {
            return false;
        }
        const std::string& literal = pattern.literals[piece];
        if (text.compare(at, literal.size(), literal) != 0) {
            return true;
        }
        at += literal.size();
        if (piece == pattern.slots.size()) {
            return at == text.size() ? found() : true;
        }
        const std::string& next = pattern.literals[piece + 1];
        if (piece + 1 == pattern.slots.size()) {
            // The last argument runs to where the last literal begins.
            if (text.size() < at + next.size() + 1) {
                return true;
            }
            const std::size_t end = text.size() - next.size();
            args[piece] = text.substr(at, end - at);
            if (!keepsQuotesWhole(args[piece], pattern.quoted[piece])) {
                return true;
            }
            return match(pattern, text, end, piece + 1, args, found);
        }
        for (std::size_t end = at + 1; end <= text.size(); ++end) {
            if (!next.empty()) {
                end = text.find(next, end);
                if (end == std::string_view::npos) {
                    return true;
                }
            }
            args[piece] = text.substr(at, end - at);
            if (!keepsQuotesWhole(args[piece], pattern.quoted[piece])) {
                continue;
            }
            if (!match(pattern, text, end, piece + 1, args, found)) {
                return false;
            }
        }
        return true;
    }

    // The pattern's translation with args, each a translated cause where it
    // is one (outside text between quotes never).
    Found fill(const CausePattern& pattern, const std::vector<std::string_view>& args, int depth) {
        Found out;
        // Punctuation alone explains nothing: "%1: %2" around a cause and a
        // detail's own colon must not win over the detail's pattern.
        out.explained = pattern.wordless ? 0 : pattern.literalBytes;
        std::vector<std::string> shown(9);
        for (std::size_t i = 0; i < pattern.slots.size(); ++i) {
            const auto slot = static_cast<std::size_t>(pattern.slots[i]);
            shown[slot] = std::string(args[i]);
            if (pattern.quoted[i]) {
                continue;
            }
            const std::optional<Found>& inner = translate(args[i], depth + 1);
            if (inner) {
                shown[slot] = inner->text;
                out.explained += inner->explained;
            }
        }
        if (pattern.translated.empty()) {
            // Not translated yet: the English pattern around translated arguments.
            std::string english;
            for (std::size_t i = 0; i < pattern.slots.size(); ++i) {
                english += pattern.literals[i];
                english += '%';
                english += static_cast<char>('1' + pattern.slots[i]);
            }
            english += pattern.literals.back();
            out.text = FillArgs(english, {shown[0], shown[1], shown[2], shown[3], shown[4],
                                          shown[5], shown[6], shown[7], shown[8]});
        } else {
            out.text =
                FillArgs(pattern.translated, {shown[0], shown[1], shown[2], shown[3], shown[4],
                                              shown[5], shown[6], shown[7], shown[8]});
        }
        return out;
    }

    // What a cause quotes (a server's reply, a name) is outside text, never
    // taken apart: an argument holds whole quoted parts (an even number of
    // quotes), one between the pattern's own quotes none.
    bool keepsQuotesWhole(std::string_view arg, bool quotedSlot) const {
        const auto from = static_cast<std::size_t>(arg.data() - whole_.data());
        const std::size_t quotes = quotesBefore_[from + arg.size()] - quotesBefore_[from];
        return quotedSlot ? quotes == 0 : quotes % 2 == 0;
    }

    const Catalogue& catalogue_;
    std::string_view whole_;                 // the text every argument is a part of
    std::vector<std::size_t> quotesBefore_;  // quotes in whole_ before each offset
    std::map<std::pair<const char*, std::size_t>, std::optional<Found>> memo_;
    int budget_ = 50000;
};
// NOLINTEND(misc-no-recursion)

}  // namespace

std::unordered_map<std::string, std::string> ParsePoText(std::string_view po,
                                                         std::vector<std::string>* causes) {
    Table table;
    std::string id;
    std::string str;
    bool fuzzy = false;
    bool cause = false;
    bool inEntry = false;
    enum class Field { None, Id, Str } field = Field::None;
    auto flush = [&] {
        if (inEntry && !id.empty() && !str.empty() && !fuzzy) {
            table[id] = str;
        }
        if (inEntry && !id.empty() && cause && causes != nullptr) {
            causes->push_back(id);
        }
        id.clear();
        str.clear();
        fuzzy = false;
        cause = false;
        inEntry = false;
        field = Field::None;
    };
    while (!po.empty()) {
        const std::size_t end = po.find('\n');
        std::string_view line = po.substr(0, end);
        po = end == std::string_view::npos ? std::string_view() : po.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.rfind("#,", 0) == 0) {
            if (inEntry) {
                flush();
            }
            const bool wasCause = cause;
            fuzzy = line.find("fuzzy") != std::string_view::npos;
            cause = wasCause;
        } else if (line == "#. cause") {
            if (inEntry) {
                flush();
            }
            cause = true;
        } else if (line.rfind("msgid ", 0) == 0) {
            const bool wasFuzzy = fuzzy && !inEntry;
            const bool wasCause = cause && !inEntry;
            flush();
            fuzzy = wasFuzzy;
            cause = wasCause;
            inEntry = true;
            field = Field::Id;
            AppendQuoted(line, id);
        } else if (line.rfind("msgstr ", 0) == 0) {
            field = Field::Str;
            AppendQuoted(line, str);
        } else if (!line.empty() && line.front() == '"') {
            AppendQuoted(line, field == Field::Id ? id : str);
        } else if (line.empty()) {
            flush();
        }
    }
    flush();
    return table;
}

std::string FillArgs(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < values.size()) {
                out += values[index];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string TrIn(const std::string& language, std::string_view english) {
    if (const Table* table = TableOf(language)) {
        auto found = table->find(std::string(english));
        if (found != table->end()) {
            return found->second;
        }
    }
    return std::string(english);
}

std::string Tr(std::string_view english) {
    return TrIn(ProgramLanguage(), english);
}

std::string TrArgs(std::string_view english, std::initializer_list<std::string_view> args) {
    return FillArgs(Tr(english), args);
}

std::string CauseText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return FillArgs(pattern, args);
}

std::string TrCauseIn(const std::string& language, std::string_view english) {
    const Catalogue* catalogue = CatalogueOf(language);
    if (catalogue == nullptr || catalogue->causes.empty()) {
        return std::string(english);
    }
    CauseTranslation translation(*catalogue, english);
    const auto& translated = translation.translate(english, 0);
    return translated ? translated->text : std::string(english);
}

std::string TrCause(std::string_view english) {
    return TrCauseIn(ProgramLanguage(), english);
}
