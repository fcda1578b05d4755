// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/KnownHosts.h"
#include "base/Catalogue.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/AsciiText.h"
#include "base/FileIO.h"
#include "net/NetLimits.h"
#include "net/TransferCause.h"

namespace {

// Reads lines in OpenSSH's known-hosts format into pins, judges a server's key against them and
// appends new pins. ParseKnownHosts turns text into pins and sets unreadable lines aside with a
// reason; JudgeHostKey then compares those pins with a name and a key. Names are expected in the
// form KnownHostsName builds and keys in the form KnownHostsKey builds, for judging and appending
// alike, or a stored pin would not be found again. Both writing paths open the file through
// OpenOwnerOnly, which makes the checks on its kind and rights. Nothing is remembered between
// calls.
std::string Base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size() because size() - 2 would wrap round for texts shorter than two
    // bytes. Afterwards zero, one or two bytes are left over.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One byte over gives two digits and two pads: "a" is 0x61, shifted to 0x610000, whose top
    // six-bit groups are 24 and 16, so "YQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Decodes standard base64 with its padding; false on anything else.
bool DecodeBase64(const std::string& text, std::string& out) {
    // Empty text is refused too, so a successful decode yields at least one byte.
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    out.clear();
    unsigned value = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z') {
            digit = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            digit = c - '0' + 52;
        } else if (c == '+') {
            digit = 62;
        } else if (c == '/') {
            digit = 63;
        } else if (c == '=') {
            // Padding is only counted here. A digit after it fails the check below, and more than
            // two pads fail at the end.
            ++padding;
            continue;
        }
        if (digit < 0 || padding > 0) {
            return false;  // a stray byte, or data after the padding
        }
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // For "YQ==" the digits 24 and 16 make 1552 with 12 bits; shifting out the 4 spare bits
        // leaves 97, "a". Bits of bytes already written stay in value, but the mask drops them,
        // and unsigned overflow is harmless.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return padding <= 2;
}

// Host names compare without letter case, as in DNS; "*" and "?" in a pin
// match as OpenSSH reads them (brackets are literal: "[host]:port").
bool NameMatches(const std::string& pattern, const std::string& name) {
    const std::string p = AsciiLower(pattern);
    const std::string n = AsciiLower(name);
    std::size_t pi = 0;
    std::size_t ni = 0;
    // star is the position of the latest "*" and resume the place in the name where its match
    // currently ends; together they allow backtracking without recursion.
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (star != std::string::npos) {
            // On a mismatch the latest "*" takes one more character and matching restarts behind
            // it. With "*b" and "abb", the star first takes "a", the pattern then ends one
            // character early, and the star grows to "ab" so that the last "b" matches.
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
    while (pi < p.size() && p[pi] == '*') {
        ++pi;
    }
    return pi == p.size();
}

// OpenSSH's hashed names are HMAC-SHA1 under a salt; libcrypto is in the
// process through libcurl already.
std::string HmacSha1(const std::string& key, const std::string& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr) {
        // The empty result cannot equal a stored hash, since DecodeBase64 does not succeed with
        // zero bytes; a failed HMAC is therefore no match.
        return {};
    }
    return {reinterpret_cast<const char*>(digest), length};
}

// OpenSSH's hashed name, "|1|salt|hash" in base64: the HMAC-SHA1 of the name
// under the salt.
bool HashedNameMatches(const std::string& hashed, const std::string& name) {
    // The search starts behind the "|1|" prefix, so callers check IsHashedName first.
    const std::size_t bar = hashed.find('|', 3);
    std::string salt;
    std::string hash;
    if (bar == std::string::npos || !DecodeBase64(hashed.substr(3, bar - 3), salt) ||
        !DecodeBase64(hashed.substr(bar + 1), hash)) {
        return false;
    }
    // A hash cannot be compared without regard to letter case, so the name is tried as given and
    // in lower case.
    return HmacSha1(salt, name) == hash || HmacSha1(salt, AsciiLower(name)) == hash;
}

bool IsHashedName(const std::string& text) {
    return text.rfind("|1|", 0) == 0;
}

// Whether the names of a pin cover name: one of them matches, and none of
// its negated ones ("!name").
bool PinNames(const KnownHostPin& pin, const std::string& name) {
    bool matched = false;
    // The loop goes on after a match because a negated name further along still overrides it:
    // "*.example.org,!old.example.org" does not cover old.example.org, in whichever order the two
    // stand.
    for (const std::string& one : pin.names) {
        if (IsHashedName(one)) {
            matched = matched || HashedNameMatches(one, name);
        } else if (!one.empty() && one.front() == '!') {
            if (NameMatches(one.substr(1), name)) {
                return false;
            }
        } else if (NameMatches(one, name)) {
            matched = true;
        }
    }
    return matched;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = line.find_first_not_of(" \t");
    while (at != std::string::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        // When no blank follows, end is npos and the length is huge; substr cuts it at the end of
        // the line.
        fields.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    }
    return fields;
}

// One line as a pin; why says what makes it unreadable.
bool ParsePin(const std::string& line, KnownHostPin& pin, std::string& why) {
    std::vector<std::string> fields = Fields(line);
    std::size_t next = 0;
    // Fields returns no empty strings, so front() on the first field is valid once the list is
    // known not to be empty.
    if (!fields.empty() && fields.front().front() == '@') {
        if (fields.front() == "@revoked") {
            pin.revoked = true;
        } else if (fields.front() != "@cert-authority") {
            // The line's own words are shown escaped: the warning stays one line.
            why = CauseText("unknown marker %1", {EscapeVisible(fields.front(), 40)});
            return false;
        }
        next = 1;
    }
    // At least three fields must follow the optional marker. Further ones, such as a comment after
    // the key, are ignored.
    if (fields.size() < next + 3) {
        why = CauseText("it is not \"name key-type key\"");
        return false;
    }
    // Checked while parsing so that a damaged hash is reported with its line instead of silently
    // matching no host. An HMAC-SHA1 has 20 bytes. A comma is no base64 digit, so a hashed name
    // that passes stands alone in its field.
    if (IsHashedName(fields[next])) {
        std::string salt;
        std::string hash;
        const std::size_t bar = fields[next].find('|', 3);
        if (bar == std::string::npos || !DecodeBase64(fields[next].substr(3, bar - 3), salt) ||
            !DecodeBase64(fields[next].substr(bar + 1), hash) || hash.size() != 20) {
            why = CauseText("its hashed host name cannot be read");
            return false;
        }
    }
    const std::string& list = fields[next];
    // The last name has no comma behind it, so npos is brought down to the list's size, and the
    // step past it ends the loop. Empty names are dropped: "a,,b" gives "a" and "b".
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) {
            pin.names.push_back(list.substr(at, comma - at));
        }
        at = comma + 1;
    }
    pin.type = fields[next + 1];
    // The decoder ignores spare bits in the last digit, so "AB==" and "AA==" give the same byte.
    // The comparison that follows encodes the key again and so accepts only the regular spelling.
    if (!DecodeBase64(fields[next + 2], pin.key)) {
        why = CauseText("its key is not base64");
        return false;
    }
    // The key names its own type first; the two must agree.
    if (KnownHostsKey(pin.key) != pin.type + " " + fields[next + 2]) {
        why = CauseText("its key is not a %1 key", {EscapeVisible(pin.type, 40)});
        return false;
    }
    // Authority lines are turned down only after the other fields were read, so a damaged one is
    // reported for its damage.
    if (fields.front() == "@cert-authority") {
        why = CauseText("it names a certificate authority, which this program does not use");
        return false;
    }
    if (pin.names.empty()) {
        why = CauseText("it names no host");
        return false;
    }
    return true;
}

std::string FileText(const std::string& path) {
    return CauseText("the file of trusted SFTP servers %1", {EscapeVisible(path, kShownNameBytes)});
}

// What to do about a file that cannot be opened for writing.
std::string WriteAdvice(const std::string& path, int error) {
    // Asked first, because on a read-only file system no change of owner or mode would help.
    if (error == EROFS) {
        return CauseText("its file system is read-only");
    }
    struct stat info {};
    // lstat looks at the link itself, which the branch below depends on; stat would describe its
    // target. If even this fails, the advice turns to the directory.
    if (::lstat(path.c_str(), &info) != 0) {
        return CauseText("make its directory writable");
    }
    if (S_ISLNK(info.st_mode)) {
        return CauseText("it is a symbolic link, which is not followed; put the file itself there");
    }
    if (!S_ISREG(info.st_mode)) {
        return CauseText("put a regular file there, or remove what stands at that path");
    }
    if (info.st_uid != ::geteuid()) {
        return CauseText("it belongs to another user; make it this user's own");
    }
    return CauseText("make the file writable for its owner");
}

// Opens path for appending, owner-only, never through a symbolic link and
// never waiting on a FIFO; only a regular file is kept open.
int OpenOwnerOnly(const std::string& path, std::string& cause) {
    // On success the caller owns the descriptor and closes it. The mode 0600 takes effect only
    // when the file is created here; fchmod below narrows one that already existed.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // Saved at once, since later calls may change errno; it has a meaning only when the open
    // failed.
    int error = errno;
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        cause = CauseText(
            "%1 cannot be written: it is not a regular file; put a regular "
            "file there, or remove what stands at that path",
            {FileText(path)});
        return -1;
    }
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0) {
            // Here fchmod is what failed, so its errno replaces the saved one before close can
            // overwrite it.
            error = errno;
            ::close(fd);
        }
        cause = CauseText("%1 cannot be written: %2; %3",
                          {FileText(path), std::strerror(error), WriteAdvice(path, error)});
        return -1;
    }
    return fd;
}

}  // namespace

// The port is part of the name unless it is 22: "host" for 22, "[host]:2222" for 2222. Pins for
// different ports of one host are thus kept apart.
std::string KnownHostsName(const std::string& host, long port) {
    return port == 22 ? host : "[" + host + "]:" + std::to_string(port);
}

std::string KnownHostsKey(const std::string& wireKey) {
    if (wireKey.size() < 4) {
        return {};
    }
    // An SSH key blob starts with its type as a four-byte big-endian length and the text. The
    // bytes go through unsigned char so that values over 127 are not sign-extended.
    const size_t length = (static_cast<size_t>(static_cast<unsigned char>(wireKey[0])) << 24) |
                          (static_cast<size_t>(static_cast<unsigned char>(wireKey[1])) << 16) |
                          (static_cast<size_t>(static_cast<unsigned char>(wireKey[2])) << 8) |
                          static_cast<size_t>(static_cast<unsigned char>(wireKey[3]));
    // Requires at least one byte behind the type. For "ssh-ed25519" the length is 11, so the blob
    // must have more than 15 bytes.
    if (length == 0 || length > 64 || 4 + length >= wireKey.size()) {
        return {};
    }
    const std::string type = wireKey.substr(4, length);
    // The type is put into a line of the file as it is, so blanks, line breaks and other bytes
    // that could split or add fields are refused.
    for (unsigned char c : type) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '@' || c == '.';
        if (!allowed) {
            return {};
        }
    }
    return type + " " + Base64(wireKey);
}

// One bad line does not spoil the rest: it goes into skipped with its number and reason, and
// reading continues.
KnownHostsFile ParseKnownHosts(const std::string& text) {
    KnownHostsFile file;
    file.readable = true;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are passed over, so the numbers agree with what
        // an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        // A new pin for each line, since ParsePin may have filled part of it before it fails.
        KnownHostPin pin;
        pin.line = number;
        std::string why;
        if (ParsePin(line, pin, why)) {
            file.pins.push_back(std::move(pin));
        } else {
            file.skipped.push_back(CauseText("line %1: %2", {std::to_string(number), why}));
        }
    }
    return file;
}

KnownHostsFile ReadKnownHosts(const std::string& path) {
    std::string why;
    std::optional<std::string> bytes = ReadRegularFile(path, kMaxLocalFileBytes, &why);
    if (!bytes) {
        struct stat info {};
        // Only a path where nothing stands counts as an empty list, the normal state before the
        // first pin. A symbolic link whose target is missing still passes lstat and is reported as
        // unreadable.
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
            KnownHostsFile none;
            none.readable = true;
            return none;
        }
        KnownHostsFile unread;
        unread.problem = CauseText("%1 cannot be read: %2", {FileText(path), why});
        return unread;
    }
    return ParseKnownHosts(*bytes);
}

// Expects key as "type base64", the form KnownHostsKey returns. A revoked match outweighs all
// else; after that the order is Trusted, Changed, OtherType, Unknown.
HostKeyVerdict JudgeHostKey(const KnownHostsFile& file, const std::string& name,
                            const std::string& key) {
    const std::size_t blank = key.find(' ');
    const std::string type = key.substr(0, blank);
    std::string wire;
    // A key that cannot be taken apart, including the empty text KnownHostsKey gives for a bad
    // blob, gets the refusing verdict and not Unknown, which would make it look like a first
    // contact.
    if (blank == std::string::npos || !DecodeBase64(key.substr(blank + 1), wire)) {
        return HostKeyVerdict::Changed;
    }
    bool sameType = false;
    bool otherType = false;
    bool trusted = false;
    for (const KnownHostPin& pin : file.pins) {
        if (!PinNames(pin, name)) {
            continue;
        }
        if (pin.type == type && pin.key == wire) {
            if (pin.revoked) {
                return HostKeyVerdict::Changed;
            }
            // No early return here: a later line may revoke this same key, and that has to win
            // wherever it stands in the file.
            trusted = true;
        } else if (!pin.revoked) {
            (pin.type == type ? sameType : otherType) = true;
        }
    }
    // One matching pin is enough. A host with two pinned keys of one type is trusted with either,
    // although the other pin has set sameType.
    if (trusted) {
        return HostKeyVerdict::Trusted;
    }
    if (sameType) {
        return HostKeyVerdict::Changed;
    }
    return otherType ? HostKeyVerdict::OtherType : HostKeyVerdict::Unknown;
}

// Finds out whether a pin could be written by opening the file just as AppendKnownHost does. This
// leaves an empty file behind when there was none, and sets an existing one to owner-only.
bool PrepareKnownHosts(const std::string& path, std::string& cause) {
    const int fd = OpenOwnerOnly(path, cause);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool AppendKnownHost(const std::string& path, const std::string& name, const std::string& key,
                     std::string& cause) {
    const int fd = OpenOwnerOnly(path, cause);
    if (fd < 0) {
        return false;
    }
    // A last line without its line break would take the new pin onto it.
    struct stat info {};
    // Starts as a line break so that an empty file, or one whose last byte cannot be read, gets no
    // extra break in front of the pin.
    char last = '\n';
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // The appending descriptor is write-only, so the last byte is read through a second one,
        // opened with the same refusal of links and of waiting.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (reader >= 0) {
            if (::pread(reader, &last, 1, info.st_size - 1) != 1) {
                last = '\n';
            }
            ::close(reader);
        }
    }
    // If the file ends in "x", the text is "\nname key\n"; if it ends in a line break, "name
    // key\n".
    const std::string line = (last != '\n' ? "\n" : "") + name + " " + key + "\n";
    // Break, pin and closing break go out in one appending write, so they are not split over
    // several calls; a short count is treated as failure.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (!written) {
        cause = CauseText("%1 cannot be written: %2", {FileText(path), std::strerror(errno)});
    }
    return ::close(fd) == 0 && written;
}
