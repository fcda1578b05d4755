// The profile layer keeps the rules of the classic INI profile functions that
// the settings rely on, and one more: a write changes the one line it must and
// leaves every other byte of the file as it was.
//
// Reading:
// - a line ends at LF; a CR right before the LF belongs to the line end; the
//   last line may have no line end; a UTF-8 byte order mark at the start of
//   the file is skipped;
// - spaces and tabs around section names, key names and values are dropped;
// - a line whose first non-blank byte is ';' is a comment; "[name]" opens a
//   section (anything after the ']' is ignored); a line starting with '[' but
//   without ']' is an ordinary key line;
// - "key=value" splits at the first '='; a line without '=' is a key with an
//   empty value; key lines before the first section belong to no section;
// - names match regardless of ASCII letter case; only the first section of a
//   name counts, and in it only the first line of a key;
// - a value ends at a NUL byte, loses its blanks, then one pair of matching
//   double or single quotes, and is cut to kProfileValueMax bytes.
//
// Writing:
// - an existing key line (its first occurrence in the first section of that
//   name) becomes "<key as given>=<value>", keeping its own line end (a
//   write that asks for it leaves a line whose value already reads as the
//   value given byte for byte);
// - a missing key goes right after the last non-blank line of the section
//   (its header when it has no lines), so blank lines before the next section
//   stay where they are;
// - a missing section goes at the end of the file as "[section]" then
//   "key=value";
// - new lines end the way the file's first line ends (LF in a file written
//   with LF only), CR LF in a file without any line end yet, the format's own;
// - a last line without a line end gets one before anything is appended;
// - the section, key and value are cut at the first NUL, CR or LF: the format
//   cannot hold those bytes, and a line end inside a value would otherwise
//   plant lines (a section header, another key) in the file.
//
// Each call is one pass over the file, so a hostile file (binary bytes, a huge
// line) costs time in proportion to its size and nothing more.
#include "config/ModuleINI.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/FileIO.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The part of a caller's text that fits on one line of the file.
std::string_view OneLine(std::string_view text) {
    std::size_t stop = text.find_first_of(std::string_view("\0\r\n", 3));
    return stop == std::string_view::npos ? text : text.substr(0, stop);
}

struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0;  // where the line end (CR LF, LF or nothing) starts
    std::size_t end = 0;         // first byte of the next line
    bool hasLineEnd() const { return end > contentEnd; }
};

class LineReader {
  public:
    explicit LineReader(std::string_view file) : file_(file) {
        // A UTF-8 byte order mark, as some editors put first, is not part of
        // the first line (a write keeps it where it is).
        if (file_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            pos_ = 3;
        }
    }
    bool next(Line& line) {
        if (pos_ >= file_.size()) {
            return false;
        }
        line.begin = pos_;
        std::size_t lf = file_.find('\n', pos_);
        if (lf == std::string_view::npos) {
            line.contentEnd = line.end = file_.size();
        } else {
            line.end = lf + 1;
            line.contentEnd = (lf > pos_ && file_[lf - 1] == '\r') ? lf - 1 : lf;
        }
        pos_ = line.end;
        return true;
    }
    std::string_view content(const Line& line) const {
        return file_.substr(line.begin, line.contentEnd - line.begin);
    }

  private:
    std::string_view file_;
    std::size_t pos_ = 0;
};

enum class LineKind { Blank, Comment, Section, Key };

struct LineMeaning {
    LineKind kind = LineKind::Blank;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // raw text after the '=' of a key line
};

LineMeaning Classify(std::string_view content) {
    LineMeaning meaning;
    std::string_view text = Trim(content);
    if (text.empty()) {
        return meaning;
    }
    if (text.front() == ';') {
        meaning.kind = LineKind::Comment;
        return meaning;
    }
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            meaning.kind = LineKind::Section;
            meaning.name = Trim(text.substr(1, close - 1));
            return meaning;
        }
    }
    meaning.kind = LineKind::Key;
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        meaning.name = text;
    } else {
        meaning.name = Trim(text.substr(0, equals));
        meaning.value = text.substr(equals + 1);
    }
    return meaning;
}

std::string ValueAsRead(std::string_view raw) {
    std::size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) {
        raw = raw.substr(0, nul);
    }
    raw = Trim(raw);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
        raw.back() == raw.front()) {
        raw = raw.substr(1, raw.size() - 2);
    }
    return std::string(raw.substr(0, kProfileValueMax));
}

// The line end new lines get: the one the file already uses.
std::string_view LineEndOf(std::string_view file) {
    std::size_t lf = file.find('\n');
    if (lf != std::string_view::npos && (lf == 0 || file[lf - 1] != '\r')) {
        return "\n";
    }
    return "\r\n";
}

// The line end that closes a last line without one. After a CR that ends the
// line (and so belongs to its value) an LF alone would turn the CR into part of
// the line end and change the value.
std::string_view ClosingLineEnd(std::string_view line, std::string_view lineEnd) {
    return !line.empty() && line.back() == '\r' ? std::string_view("\r\n") : lineEnd;
}

}  // namespace

std::string ReadProfileValue(std::string_view file, std::string_view section,
                             std::string_view key) {
    LineReader lines(file);
    Line line;
    bool inSection = false;
    while (lines.next(line)) {
        LineMeaning meaning = Classify(lines.content(line));
        if (meaning.kind == LineKind::Section) {
            if (inSection) {
                break;  // only the first section of that name counts
            }
            inSection = SameName(meaning.name, section);
        } else if (inSection && meaning.kind == LineKind::Key && SameName(meaning.name, key)) {
            return ValueAsRead(meaning.value);
        }
    }
    return {};
}

std::string WriteProfileValue(std::string_view file, std::string_view section, std::string_view key,
                              std::string_view value, bool keepSameValue) {
    section = OneLine(section);
    key = OneLine(key);
    value = OneLine(value);
    std::string_view lineEnd = LineEndOf(file);

    std::string keyLine;
    keyLine.reserve(key.size() + 1 + value.size());
    keyLine.append(key).append("=").append(value);

    LineReader lines(file);
    Line line;
    bool inSection = false;
    bool sectionFound = false;
    Line lastFilled;  // the section's last non-blank line, its header at first
    while (lines.next(line)) {
        LineMeaning meaning = Classify(lines.content(line));
        if (meaning.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            if (SameName(meaning.name, section)) {
                inSection = sectionFound = true;
                lastFilled = line;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (meaning.kind == LineKind::Key && SameName(meaning.name, key)) {
            // Asked for: a value that reads the same already stays as it is
            // written ("TTimer= 2" is not respelled "TTimer=2").
            if (keepSameValue && ValueAsRead(meaning.value) == value) {
                return std::string(file);
            }
            std::string out;
            out.reserve(file.size() + keyLine.size());
            out.append(file.substr(0, line.begin))
                .append(keyLine)
                .append(file.substr(line.contentEnd));
            return out;
        }
        if (meaning.kind != LineKind::Blank) {
            lastFilled = line;
        }
    }

    std::string out;
    out.reserve(file.size() + section.size() + keyLine.size() + 8);
    if (sectionFound) {
        out.append(file.substr(0, lastFilled.end));
        if (!lastFilled.hasLineEnd()) {
            out.append(ClosingLineEnd(file.substr(0, lastFilled.end), lineEnd));
        }
        out.append(keyLine).append(lineEnd).append(file.substr(lastFilled.end));
        return out;
    }
    out.append(file);
    if (!file.empty() && file.back() != '\n' && file != kByteOrderMark) {
        out.append(ClosingLineEnd(file, lineEnd));
    }
    out.append("[").append(section).append("]").append(lineEnd);
    out.append(keyLine).append(lineEnd);
    return out;
}

std::string RemoveProfileValue(std::string_view file, std::string_view section,
                               std::string_view key) {
    LineReader lines(file);
    Line line;
    bool inSection = false;
    std::string out;
    std::size_t kept = 0;  // bytes of file before this are decided
    bool removedAny = false;
    while (lines.next(line)) {
        LineMeaning meaning = Classify(lines.content(line));
        if (meaning.kind == LineKind::Section) {
            if (inSection) {
                break;
            }
            inSection = SameName(meaning.name, section);
            continue;
        }
        if (inSection && meaning.kind == LineKind::Key && SameName(meaning.name, key)) {
            out.append(file.substr(kept, line.begin - kept));
            kept = line.end;
            removedAny = true;
        }
    }
    if (!removedAny) {
        return std::string(file);
    }
    out.append(file.substr(kept));
    return out;
}

namespace {

// The settings file's bytes, or nothing when it cannot be read. Only a regular
// file is read, without waiting: a FIFO or a device put in its place would
// block the program.
std::optional<std::string> ReadProfileFile(const std::string& path) {
    return ReadRegularFile(path, kProfileFileMax);
}

}  // namespace

std::string LireINI(const ProgramLocation& where, std::string_view section, std::string_view key) {
    auto bytes = ReadProfileFile(where.configPath());
    return bytes ? ReadProfileValue(*bytes, section, key) : std::string();
}

bool EcrireINI(const ProgramLocation& where, std::string_view section, std::string_view key,
               std::string_view value) {
    return EcrireINI(where, {ProfileEntry{section, key, value}});
}

bool EcrireINI(const ProgramLocation& where, std::initializer_list<ProfileEntry> entries) {
    return EcrireINI(where, std::vector<ProfileEntry>(entries));
}

bool EcrireINI(const ProgramLocation& where, const std::vector<ProfileEntry>& entries) {
    return EcrireINI(where, entries, {});
}

bool EcrireINI(const ProgramLocation& where, const std::vector<ProfileEntry>& entries,
               const std::vector<ProfileKey>& removed) {
    std::string path = where.configPath();
    std::string current;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return false;
        }
        // A file that exists but cannot be read is never replaced: that would
        // throw away everything in it.
        auto bytes = ReadProfileFile(path);
        if (!bytes) {
            return false;
        }
        current = std::move(*bytes);
    } else if (errno != ENOENT) {
        return false;
    }
    for (const ProfileEntry& entry : entries) {
        current =
            WriteProfileValue(current, entry.section, entry.key, entry.value, entry.keepSameValue);
    }
    for (const ProfileKey& gone : removed) {
        current = RemoveProfileValue(current, gone.section, gone.key);
    }
    return WriteFileAtomically(path, current, NewFileMode::OwnerOnly);
}
