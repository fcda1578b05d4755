// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Catalogue.h"

#include <cstddef>
#include <map>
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

const Table* TableOf(const std::string& language) {
    // Built once, on first use, from every embedded catalogue.
    static const std::map<std::string, Table> tables = [] {
        std::map<std::string, Table> all;
        for (std::size_t i = 0; i < kEmbeddedCatalogueCount; ++i) {
            all[kEmbeddedCatalogues[i].language] = ParsePoText(kEmbeddedCatalogues[i].po);
        }
        return all;
    }();
    auto found = tables.find(language);
    return found == tables.end() ? nullptr : &found->second;
}

}  // namespace

std::unordered_map<std::string, std::string> ParsePoText(std::string_view po) {
    Table table;
    std::string id;
    std::string str;
    bool fuzzy = false;
    bool inEntry = false;
    enum class Field { None, Id, Str } field = Field::None;
    auto flush = [&] {
        if (inEntry && !id.empty() && !str.empty() && !fuzzy) {
            table[id] = str;
        }
        id.clear();
        str.clear();
        fuzzy = false;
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
            fuzzy = line.find("fuzzy") != std::string_view::npos;
        } else if (line.rfind("msgid ", 0) == 0) {
            const bool wasFuzzy = fuzzy && !inEntry;
            flush();
            fuzzy = wasFuzzy;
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
