// SPDX-License-Identifier: GPL-3.0-or-later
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
//   name) becomes "<key as given>=<value>", keeping its own line end, also
//   when its old spelling reads as the same value ("TTimer= 2" written as 2
//   becomes "TTimer=2"), as the classic profile functions do;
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
#include "base/AsciiText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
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

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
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
                              std::string_view value) {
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

namespace {

// --- Writes streamed from the old file to the new one -----------------------
//
// The settings file may be large (up to kProfileFileMax) and a save changes a
// few short lines, so EcrireINI reads the old file in small pieces and writes
// the new one beside it, the unchanged bytes copied by the kernel: memory
// stays flat whatever the file's size, and a save that changes nothing writes
// nothing. The result is byte for byte that of WriteProfileValue and
// RemoveProfileValue applied in turn; the few inputs whose lines would
// interact in ways this one pass does not follow (names with blanks, '=', ']'
// or a leading ';' or '['; a key both written and removed; a file whose last
// line has no line end) take the in-memory road instead.

constexpr std::size_t kStreamedNameMax = 256;

// Whether bytes [begin, end) of the file are text.
bool SameBytes(int fd, std::uint64_t begin, std::uint64_t end, std::string_view text) {
    if (end - begin != text.size()) {
        return false;
    }
    std::string bytes(text.size(), '\0');
    return ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(begin)) ==
               static_cast<ssize_t>(bytes.size()) &&
           bytes == text;
}

bool StreamableName(std::string_view name, char forbidden) {
    if (name.empty() || name.size() > kStreamedNameMax || IsBlank(name.front()) ||
        IsBlank(name.back()) || name.front() == ';' || name.front() == '[') {
        return false;
    }
    return name.find(forbidden) == std::string_view::npos;
}

// Reads a line's meaning byte by byte, as Classify does on the whole line, so
// that lines of any length are judged without holding them. Names longer than
// any written are only known not to match.
// Whether the file's last byte is a line end (a last line without one takes
// the in-memory road).
bool EndsWithLineFeed(int fd, std::uint64_t size) {
    char last = 0;
    return size > 0 && ::pread(fd, &last, 1, static_cast<off_t>(size - 1)) == 1 && last == '\n';
}

class LineScan {
  public:
    void reset() { *this = LineScan(); }
    // Once decided, the rest of the line does not matter.
    bool decided() const {
        return phase_ == Phase::Comment || phase_ == Phase::KeyDone || phase_ == Phase::SectionDone;
    }
    void feed(char c) {
        switch (phase_) {
            case Phase::Lead:
                if (IsBlank(c)) {
                    return;
                }
                if (c == ';') {
                    phase_ = Phase::Comment;
                } else if (c == '[') {
                    phase_ = Phase::SectionName;
                } else if (c == '=') {
                    phase_ = Phase::KeyDone;
                } else {
                    phase_ = Phase::KeyName;
                    addNameByte(c);
                }
                return;
            case Phase::KeyName:
                if (c == '=') {
                    phase_ = Phase::KeyDone;
                } else {
                    addNameByte(c);
                }
                return;
            case Phase::SectionName:
                if (c == ']') {
                    phase_ = Phase::SectionDone;
                } else if (!(name_.empty() && !overflow_ && IsBlank(c))) {
                    addNameByte(c);
                }
                return;
            default:
                return;
        }
    }
    LineKind kind() const {
        switch (phase_) {
            case Phase::Lead:
                return LineKind::Blank;
            case Phase::Comment:
                return LineKind::Comment;
            case Phase::SectionDone:
                return LineKind::Section;
            default:
                return LineKind::Key;  // also '[' without ']'
        }
    }
    // The trimmed name of a section or key line, when it could match.
    bool named(std::string_view name) const {
        return phase_ != Phase::SectionName && !overflow_ && SameName(name_, name);
    }

  private:
    enum class Phase { Lead, Comment, SectionName, SectionDone, KeyName, KeyDone };
    void addNameByte(char c) {
        if (IsBlank(c)) {
            // Blanks belong to the name only when more of it follows.
            if (blanks_.size() < kStreamedNameMax) {
                blanks_.push_back(c);
            } else {
                blanksOverflow_ = true;
            }
            return;
        }
        if (blanksOverflow_ || name_.size() + blanks_.size() >= kStreamedNameMax) {
            overflow_ = true;
        }
        if (!overflow_) {
            name_.append(blanks_).push_back(c);
        }
        blanks_.clear();
    }
    Phase phase_ = Phase::Lead;
    std::string name_;
    std::string blanks_;
    bool blanksOverflow_ = false;
    bool overflow_ = false;
};

struct StreamedKey {
    std::string_view key;
    std::string line;  // "<key>=<value>" of the last write of that key
    bool done = false;
};
struct StreamedSection {
    std::string_view name;  // as the first write of it spells it
    std::vector<StreamedKey> keys;
    std::vector<std::string_view> removed;
    bool seen = false;
};

// The writes grouped by section, or nothing when they need the in-memory road.
std::optional<std::vector<StreamedSection>> GroupForStreaming(
    const std::vector<ProfileEntry>& entries, const std::vector<ProfileKey>& removed) {
    std::vector<StreamedSection> sections;
    const auto sectionOf = [&sections](std::string_view name) -> StreamedSection& {
        for (StreamedSection& s : sections) {
            if (SameName(s.name, name)) {
                return s;
            }
        }
        return sections.emplace_back(StreamedSection{name, {}, {}, false});
    };
    for (const ProfileEntry& entry : entries) {
        const std::string_view section = OneLine(entry.section);
        const std::string_view key = OneLine(entry.key);
        if (!StreamableName(section, ']') || !StreamableName(key, '=')) {
            return std::nullopt;
        }
        std::string line = std::string(key) + "=" + std::string(OneLine(entry.value));
        StreamedSection& s = sectionOf(section);
        auto same = std::find_if(s.keys.begin(), s.keys.end(),
                                 [key](const StreamedKey& k) { return SameName(k.key, key); });
        if (same != s.keys.end()) {
            same->line = std::move(line);
        } else {
            s.keys.push_back({key, std::move(line)});
        }
    }
    for (const ProfileKey& gone : removed) {
        if (!StreamableName(gone.section, ']') || !StreamableName(gone.key, '=')) {
            return std::nullopt;
        }
        StreamedSection& s = sectionOf(gone.section);
        for (const StreamedKey& k : s.keys) {
            if (SameName(k.key, gone.key)) {
                return std::nullopt;
            }
        }
        s.removed.push_back(gone.key);
    }
    return sections;
}

// The new file as pieces of the old one and new text. Until the first
// difference nothing is written: a save that changes nothing leaves the file
// alone.
class StreamedOutput {
  public:
    StreamedOutput(std::string path, int from) : path_(std::move(path)), from_(from) {}
    // Bytes [begin, end) of the old file come next.
    void keep(std::uint64_t begin, std::uint64_t end) {
        if (begin == end) {
            return;
        }
        if (begin != keptEnd_) {
            if (!writer_.isOpen()) {
                start();  // a dropped line: from here on the files differ
            }
            flush();
            keptBegin_ = begin;
        }
        keptEnd_ = end;
        if (writer_.isOpen() && keptEnd_ - keptBegin_ >= AtomicFileWriter::kWritebackPiece) {
            flush();  // while the scan goes on, so the disk's writing starts early
        }
    }
    void add(std::string_view text) {
        if (!writer_.isOpen()) {
            start();
        }
        flush();
        writer_.write(text);
    }
    // The file as it stands when nothing differed (also for a missing file
    // with nothing to write, which is created empty).
    bool finish(bool fileExisted, std::uint64_t size) {
        if (!writer_.isOpen()) {
            if (fileExisted && keptBegin_ == 0 && keptEnd_ == size) {
                return true;
            }
            start();
        }
        flush();
        return writer_.commit();
    }

  private:
    void start() {
        writer_.open(path_, NewFileMode::OwnerOnly);
        // Before the first difference the kept bytes are the old file's start.
    }
    void flush() {
        if (writer_.isOpen() && keptEnd_ > keptBegin_) {
            writer_.copy(from_, keptBegin_, keptEnd_ - keptBegin_);
            keptBegin_ = keptEnd_;
        }
    }
    std::string path_;
    int from_;
    AtomicFileWriter writer_;
    std::uint64_t keptBegin_ = 0;
    std::uint64_t keptEnd_ = 0;
};

// EcrireINI's writes in one pass over the old file (fd, or -1 when there is
// none); nothing when this file or these writes need the in-memory road.
std::optional<bool> StreamProfileWrites(const std::string& path, int fd, std::uint64_t size,
                                        const std::vector<ProfileEntry>& entries,
                                        const std::vector<ProfileKey>& removed) {
    std::optional<std::vector<StreamedSection>> grouped = GroupForStreaming(entries, removed);
    if (!grouped) {
        return std::nullopt;
    }
    std::vector<StreamedSection>& sections = *grouped;
    char piece[64 * 1024];
    std::uint64_t start = 0;
    if (fd >= 0 && size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1 || last != '\n') {
            return std::nullopt;  // no line end to close the last line: see above
        }
        char head[3] = {};
        if (size >= 3 && ::pread(fd, head, 3, 0) == 3 &&
            std::string_view(head, 3) == kByteOrderMark) {
            start = 3;  // kept as it is, before the first line
        }
    }
    StreamedOutput out(path, fd);
    out.keep(0, start);
    std::string_view lineEnd;  // the file's own, once its first line end is seen
    StreamedSection* current = nullptr;
    // The section's blank lines after its last filled one: new keys go before.
    std::uint64_t blankBegin = 0;
    std::uint64_t blankEnd = 0;
    const auto endSection = [&] {
        for (StreamedKey& k : current->keys) {
            if (!k.done) {
                out.add(k.line);
                out.add(lineEnd);
                k.done = true;
            }
        }
        out.keep(blankBegin, blankEnd);
        current = nullptr;
    };
    const auto allSeen = [&sections] {
        return std::all_of(sections.begin(), sections.end(),
                           [](const StreamedSection& s) { return s.seen; });
    };
    bool rest = false;  // the rest of the file kept unread
    LineScan scan;
    std::uint64_t lineBegin = start;
    bool pendingCr = false;  // a CR is content unless an LF follows it
    char previous = 0;
    std::uint64_t offset = start;
    while (fd >= 0 && offset < size) {
        const ssize_t n = ::pread(fd, piece, std::min<std::uint64_t>(sizeof piece, size - offset),
                                  static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::nullopt;  // the file changed under us: read it whole
        }
        const char* const base = piece;
        std::size_t i = 0;
        while (i < static_cast<std::size_t>(n)) {
            if (scan.decided()) {
                const void* lf = std::memchr(base + i, '\n', static_cast<std::size_t>(n) - i);
                if (lf == nullptr) {
                    previous = base[n - 1];
                    i = static_cast<std::size_t>(n);
                    break;
                }
                const std::size_t at = static_cast<const char*>(lf) - base;
                if (at > i) {
                    previous = base[at - 1];
                }
                i = at;
            }
            const char c = base[i];
            if (c != '\n') {
                if (pendingCr) {
                    scan.feed('\r');
                    pendingCr = false;
                }
                if (c == '\r') {
                    pendingCr = true;
                } else {
                    scan.feed(c);
                }
                previous = c;
                ++i;
                continue;
            }
            // A whole line: [lineBegin, end), its content up to contentEnd.
            const std::uint64_t lf = offset + i;
            const std::uint64_t end = lf + 1;
            const bool crEnd = lf > lineBegin && previous == '\r';
            const std::uint64_t contentEnd = crEnd ? lf - 1 : lf;
            if (lineEnd.empty()) {
                lineEnd = crEnd ? "\r\n" : "\n";
            }
            pendingCr = false;
            const LineKind kind = scan.kind();
            if (kind == LineKind::Section) {
                if (current != nullptr) {
                    endSection();
                }
                for (StreamedSection& s : sections) {
                    if (!s.seen && scan.named(s.name)) {
                        s.seen = true;
                        current = &s;
                        break;
                    }
                }
                out.keep(lineBegin, end);
                blankBegin = blankEnd = end;
            } else if (current == nullptr) {
                out.keep(lineBegin, end);
            } else if (kind == LineKind::Blank) {
                if (blankBegin == blankEnd) {
                    blankBegin = lineBegin;
                }
                blankEnd = end;
            } else {
                out.keep(blankBegin, blankEnd);
                blankBegin = blankEnd = end;
                bool handled = false;
                if (kind == LineKind::Key) {
                    for (StreamedKey& k : current->keys) {
                        if (!k.done && scan.named(k.key)) {
                            k.done = true;
                            handled = true;
                            if (!SameBytes(fd, lineBegin, contentEnd, k.line)) {
                                out.add(k.line);
                                out.keep(contentEnd, end);
                            } else {
                                out.keep(lineBegin, end);
                            }
                            break;
                        }
                    }
                    if (!handled) {
                        for (std::string_view gone : current->removed) {
                            if (scan.named(gone)) {
                                handled = true;  // dropped
                                break;
                            }
                        }
                    }
                }
                if (!handled) {
                    out.keep(lineBegin, end);
                }
            }
            scan.reset();
            lineBegin = end;
            previous = c;
            ++i;
            if (current == nullptr && kind == LineKind::Section && allSeen() &&
                EndsWithLineFeed(fd, size)) {
                // Every section written to is behind: nothing after this line
                // changes, so the rest is copied as it is, unread.
                out.keep(lineBegin, size);
                lineBegin = size;
                rest = true;
                break;
            }
        }
        if (rest) {
            break;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (lineBegin != size && fd >= 0) {
        return std::nullopt;  // the file grew a last line without line end
    }
    if (lineEnd.empty()) {
        lineEnd = "\r\n";
    }
    if (current != nullptr) {
        endSection();
    }
    for (StreamedSection& s : sections) {
        if (!s.seen && !s.keys.empty()) {
            out.add("[");
            out.add(s.name);
            out.add("]");
            out.add(lineEnd);
            for (const StreamedKey& k : s.keys) {
                out.add(k.line);
                out.add(lineEnd);
            }
        }
    }
    return out.finish(fd >= 0, size);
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
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            return false;
        }
        // A file that exists but cannot be read is never replaced: that would
        // throw away everything in it.
        const int fd = OpenRegularFile(path, info);
        if (fd < 0) {
            return false;
        }
        std::optional<bool> streamed;
        if (static_cast<std::uintmax_t>(info.st_size) <= kProfileFileMax) {
            streamed = StreamProfileWrites(path, fd, static_cast<std::uint64_t>(info.st_size),
                                           entries, removed);
        }
        ::close(fd);
        if (streamed) {
            return *streamed;
        }
    } else if (errno != ENOENT) {
        return false;
    } else if (std::optional<bool> streamed = StreamProfileWrites(path, -1, 0, entries, removed)) {
        return *streamed;
    }
    // The in-memory road, for what the streamed one leaves to it.
    std::string current;
    if (::stat(path.c_str(), &info) == 0) {
        auto bytes = ReadProfileFile(path);
        if (!bytes) {
            return false;
        }
        current = std::move(*bytes);
    } else if (errno != ENOENT) {
        return false;
    }
    for (const ProfileEntry& entry : entries) {
        current = WriteProfileValue(current, entry.section, entry.key, entry.value);
    }
    for (const ProfileKey& gone : removed) {
        current = RemoveProfileValue(current, gone.section, gone.key);
    }
    return WriteFileAtomically(path, current, NewFileMode::OwnerOnly);
}
