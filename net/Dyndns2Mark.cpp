// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Dyndns2Mark.h"

// The direct digest calls are marked deprecated in OpenSSL 3 in favour of
// the provider calls, which load the default provider's tables (about 250 kB
// resident) into a process that otherwise never needs them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>

#include "net/Keyring.h"

namespace {

// Boils the end of one update down to a small text mark, and decides from that mark whether the
// next request may go out. The stored text is parsed, weighed against the current settings key,
// address and time, and after a request the old mark and the outcome give the new one, which is
// turned back into text. Nothing here touches a file or reads a clock: text and time come in as
// arguments. Writer and reader must agree on the six keys and the three verdict words, which the
// reader compares literally.
const char* VerdictWord(Dyndns2Verdict verdict) {
    switch (verdict) {
        case Dyndns2Verdict::Done:
            return "done";
        case Dyndns2Verdict::Fatal:
            return "fatal";
        case Dyndns2Verdict::RetryLater:
            break;
    }
    return "retry";
}

// The whole text must be the number: "12x" stops before the end and is refused, as are a leading
// blank or plus sign, an empty text and a value too large for Number.
template <typename Number>
bool ReadNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty();
}

// A line's value holds no line break, whatever the cause held.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

std::string Dyndns2SettingsKey(const Dyndns2Request& request) {
    std::string text;
    for (const std::string* field : {&request.server, &request.hostnames, &request.login,
                                     &request.password, &request.caFile}) {
        // The zero byte after each field keeps neighbours apart: without it "ab" then "c" would
        // give the same digest as "a" then "bc".
        text += *field;
        text += '\0';
    }
    text += request.passwordInKeyring ? "keyring" : "file";
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, text.data(), text.size());
    SHA256_Final(digest.data(), &context);
    // Both the hash state and the joined text have held the password, so both are wiped before the
    // key is built.
    OPENSSL_cleanse(&context, sizeof context);
    WipeText(text);
    static const char* hex = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : digest) {
        // High half first, then low: byte 0xa3 gives "a3", so 32 bytes become 64 characters.
        key += hex[byte >> 4];
        key += hex[byte & 15];
    }
    return key;
}

Dyndns2Next NextDyndns2Step(const std::optional<Dyndns2Mark>& mark, const std::string& settingsKey,
                            const std::string& address, std::int64_t now) {
    // A mark made with other settings counts as none, which is how a settings change lifts a block
    // or a wait. The empty result stands for Send.
    if (!mark || mark->settings != settingsKey) {
        return {};
    }
    switch (mark->verdict) {
        // The address is not compared here, so a new address does not lift a fatal reply.
        case Dyndns2Verdict::Fatal:
            return {Dyndns2Step::Blocked, 0, mark->cause};
        case Dyndns2Verdict::Done: {
            if (mark->address != address) {
                return {};
            }
            const std::int64_t refresh = mark->at + kDyndns2RefreshSeconds;
            if (now >= refresh) {
                return {};
            }
            return {Dyndns2Step::UpToDate, refresh, {}};
        }
        case Dyndns2Verdict::RetryLater: {
            // The wait holds for a changed address too. With at 1000 and two failures in a row the
            // delay is 1200 seconds, so nothing goes out from 1000 up to 2199 and a request may go
            // out at 2200.
            const std::int64_t notBefore = mark->at + Dyndns2RetryDelaySeconds(mark->failuresInRow);
            if (now >= notBefore || now < mark->at) {
                return {};
            }
            return {Dyndns2Step::Wait, notBefore, mark->cause};
        }
    }
    return {};
}

Dyndns2Mark Dyndns2MarkAfter(const std::optional<Dyndns2Mark>& before,
                             const Dyndns2Outcome& outcome, const std::string& settingsKey,
                             const std::string& address, std::int64_t now) {
    Dyndns2Mark mark;
    mark.settings = settingsKey;
    mark.address = address;
    mark.verdict = outcome.verdict;
    mark.at = now;
    mark.cause = outcome.done() ? std::string() : outcome.cause;
    if (outcome.verdict == Dyndns2Verdict::RetryLater) {
        // The count goes on only from a retry-later mark with the same settings; a changed address
        // does not reset it. After done or fatal the field keeps its default of 0, so the next
        // retry-later outcome starts at 1.
        const bool again = before && before->settings == settingsKey &&
                           before->verdict == Dyndns2Verdict::RetryLater;
        mark.failuresInRow = again ? before->failuresInRow + 1 : 1;
    }
    return mark;
}

// Each value is flattened to one line because the reader splits at line breaks: a break inside the
// cause would otherwise start a line of its own and spoil the mark.
std::string Dyndns2MarkText(const Dyndns2Mark& mark) {
    return "settings=" + OneLine(mark.settings) + "\naddress=" + OneLine(mark.address) +
           "\nverdict=" + VerdictWord(mark.verdict) + "\nat=" + std::to_string(mark.at) +
           "\nfailures=" + std::to_string(mark.failuresInRow) + "\ncause=" + OneLine(mark.cause) +
           "\n";
}

std::optional<Dyndns2Mark> ReadDyndns2Mark(std::string_view text) {
    Dyndns2Mark mark;
    // One bit per key found, so that a key left out shows at the end. A repeated key sets the same
    // bit again, and its last value stands.
    unsigned seen = 0;
    unsigned bit = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // a file written with CR LF
        }
        // A last line without a line break is still read: the rest then becomes empty and the loop
        // ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The first equals sign parts key from value, so a cause may hold more of them. A line
        // with none, a blank one included, refuses the whole text.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool read = true;
        if (key == "settings") {
            bit = 1;
            mark.settings = OneLine(std::string(value));
        } else if (key == "address") {
            bit = 2;
            mark.address = OneLine(std::string(value));
        } else if (key == "verdict") {
            bit = 4;
            read = value == "done" || value == "fatal" || value == "retry";
            mark.verdict = value == "done"    ? Dyndns2Verdict::Done
                           : value == "fatal" ? Dyndns2Verdict::Fatal
                                              : Dyndns2Verdict::RetryLater;
        } else if (key == "at") {
            bit = 8;
            read = ReadNumber(value, mark.at);
        } else if (key == "failures") {
            bit = 16;
            read = ReadNumber(value, mark.failuresInRow) && mark.failuresInRow >= 0;
        } else if (key == "cause") {
            bit = 32;
            mark.cause = OneLine(std::string(value));
        } else {
            continue;  // a later version's key
        }
        if (!read) {
            return std::nullopt;
        }
        seen |= bit;
    }
    // 63 is 1 + 2 + 4 + 8 + 16 + 32, all six keys. An empty text never enters the loop and fails
    // here with 0.
    if (seen != 63 || mark.settings.empty()) {
        return std::nullopt;
    }
    return mark;
}
