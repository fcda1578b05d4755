// SPDX-License-Identifier: GPL-3.0-or-later
// The dyndns2 update on libcurl: one bounded HTTPS GET per address family,
// judged name by name.

#include "net/Dyndns2.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "base/AsciiText.h"
#include "net/AddressRules.h"
#include "net/CurlSupport.h"
#include "net/TransferCause.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION comes from the project's version in CMake"
#endif

namespace {

// More than 20 reply lines of a name and an address each.
constexpr std::size_t kMaxReplyBytes = 16 * 1024;

// The result is a view into text and lives no longer than those bytes. CR counts as blank because
// replies are split at LF alone, and a server may end its lines with CRLF. Text made of blanks
// gives an empty view, which Dyndns2Names and JudgeDyndns2Reply both test for.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Names go into the update URL without encoding, so this character set is what keeps '&', '=', '%'
// and blanks out of the query. It is looser than strict host name rules: underscores pass, as do
// hyphens at either end of a label. A name without a dot passes too; the server may answer that
// with notfqdn.
bool IsHostName(std::string_view name) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    // Counts the characters since the last dot. "a..b" fails at its second dot, where the count is
    // 0, and "example.org." fails after the loop for the same reason, so a trailing dot is
    // refused.
    std::size_t label = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (label == 0) {
                return false;
            }
            label = 0;
            continue;
        }
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_') {
            return false;
        }
        // Counted before the test: the 63rd character of a label passes, the 64th fails.
        if (++label > 63) {
            return false;
        }
    }
    return label > 0;
}

// Dyndns2Update needs this to know the log-in in the form Basic authentication sends it, so that a
// reply echoing it can be masked. "a:b" gives "YTpi", "ab" gives "YWI=" and "a" gives "YQ==".
std::string Base64(std::string_view bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because the size is unsigned: size - 2 would wrap round for an input
    // of fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte is made unsigned before the shift. A plain char may be negative, and its sign
        // bits would then spill over the other bytes of n.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += digits[n & 63];
    }
    // One byte left over fills 8 of the 12 bits of two digits, two bytes fill 16 of the 18 bits of
    // three; the missing bits are zero and '=' makes the group four long. With nothing left over
    // neither branch runs.
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += digits[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// text with every copy of each secret made "****", before anything of it is
// shown or cut.
std::string WithoutSecrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        // Masking comes before the codes are read, so a secret as short as "go" would turn "good"
        // into "****od" and make the reply unknown. The test also keeps out the empty secret,
        // which find would match everywhere, so that the loop below would grow the text without
        // end.
        if (secret.size() < 3) {
            continue;
        }
        // The search goes on behind the four stars just written. Started again at the same place,
        // a secret such as "***" would match inside its own mask and the loop would not end.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 4)) {
            text.replace(at, secret.size(), "****");
        }
    }
    return text;
}

// For a verdict on the request as a whole, reached before any name was judged: names stays empty.
Dyndns2Outcome Outcome(Dyndns2Verdict verdict, std::string cause) {
    Dyndns2Outcome outcome;
    outcome.verdict = verdict;
    outcome.cause = std::move(cause);
    return outcome;
}

// The cause of one name's failure: what the server said, then what to change.
std::string NameCause(const Dyndns2NameResult& r) {
    const std::string name = QuoteVisible(r.name, kShownNameBytes);
    // Good and NoChange end in an empty text; JudgeNames passes over them before it asks for a
    // cause. The wording has to agree with IsFatalDyndns2Code: a cause that promises another try
    // belongs to a code that is not fatal there.
    switch (r.code) {
        case Dyndns2Code::BadAuth:
            return CauseText(
                "The dyndns2 server refused the log-in (badauth). Check Login and "
                "Password in [Dyndns2].");
        case Dyndns2Code::NotDonator:
            return CauseText(
                "The dyndns2 account may not make the update asked for %1 (!donator): "
                "it needs a paid service. Check the account with the provider.",
                {name});
        case Dyndns2Code::NotFqdn:
            return CauseText(
                "%1 is not a full domain name (notfqdn). Write the whole name in "
                "[Dyndns2] Hostname.",
                {name});
        case Dyndns2Code::NoHost:
            return CauseText(
                "%1 is not a host of this account (nohost). Check Hostname and Login "
                "in [Dyndns2].",
                {name});
        case Dyndns2Code::NumHost:
            return CauseText(
                "The dyndns2 server refused the number of names (numhost). Give each "
                "name once, at most %1, in [Dyndns2] Hostname.",
                {std::to_string(kDyndns2MaxNames)});
        case Dyndns2Code::BadAgent:
            return CauseText(
                "The dyndns2 server refused this program's requests (badagent). Check "
                "that [Dyndns2] Server is the provider's dyndns2 service, or ask the "
                "provider.");
        case Dyndns2Code::Abuse:
            return CauseText(
                "The provider has blocked %1 (abuse). Have it unblocked on the "
                "provider's site, then save the settings again.",
                {name});
        case Dyndns2Code::DnsError:
            return CauseText(
                "The provider's DNS failed to update %1 (dnserr). Nothing to change "
                "here: it is asked again later.",
                {name});
        case Dyndns2Code::ServerError:
            return CauseText(
                "The dyndns2 server has a problem or is down for maintenance (911). "
                "Nothing to change here: it is asked again later.");
        // r.line can be quoted as it stands, because JudgeDyndns2Reply has masked the secrets and
        // escaped the line before storing it.
        case Dyndns2Code::Unknown:
            return CauseText(
                "The dyndns2 server answered \"%1\" for %2, which is no dyndns2 "
                "reply. Check that [Dyndns2] Server is the provider's dyndns2 "
                "service.",
                {r.line, name});
        case Dyndns2Code::Missing:
            return CauseText(
                "The dyndns2 server gave no reply line for %1. Check that [Dyndns2] "
                "Server is the provider's dyndns2 service.",
                {name});
        case Dyndns2Code::Good:
        case Dyndns2Code::NoChange:
            break;
    }
    return {};
}

// The verdict of the names, and the cause of the first of the worst.
Dyndns2Outcome JudgeNames(std::vector<Dyndns2NameResult> names) {
    // Both pointers lead into names, so the cause must be built before names is moved into the
    // outcome at the end.
    const Dyndns2NameResult* fatal = nullptr;
    const Dyndns2NameResult* retry = nullptr;
    int failed = 0;
    for (const Dyndns2NameResult& r : names) {
        if (r.code == Dyndns2Code::Good || r.code == Dyndns2Code::NoChange) {
            continue;
        }
        ++failed;
        if (IsFatalDyndns2Code(r.code)) {
            // The first name of each kind is kept; later ones only add to the count.
            fatal = fatal != nullptr ? fatal : &r;
        } else {
            retry = retry != nullptr ? retry : &r;
        }
    }
    Dyndns2Outcome outcome;
    // One fatal name outweighs the others wherever it stands. The codes dnserr, nohost, good give
    // the verdict Fatal with the cause of the nohost name, followed by "(2 of 3 names failed.)".
    if (fatal != nullptr || retry != nullptr) {
        outcome.verdict = fatal != nullptr ? Dyndns2Verdict::Fatal : Dyndns2Verdict::RetryLater;
        outcome.cause = NameCause(fatal != nullptr ? *fatal : *retry);
        if (failed > 1) {
            outcome.cause =
                CauseText("%1 (%2 of %3 names failed.)",
                          {outcome.cause, std::to_string(failed), std::to_string(names.size())});
        }
    } else {
        outcome.verdict = Dyndns2Verdict::Done;
    }
    outcome.names = std::move(names);
    return outcome;
}

// What CollectReply gathers over one transfer. libcurl reports a refused piece merely as a write
// error, so tooLong is what tells an oversized reply from other failures.
struct ReplySink {
    std::string body;
    bool tooLong = false;
};

// libcurl hands over the body in pieces of size * count bytes without a closing NUL. Returning
// fewer bytes than were given makes it end the transfer.
size_t CollectReply(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<ReplySink*>(user);
    const size_t bytes = size * count;
    // Tested before the piece is added, so body stays within the limit: a reply of exactly 16384
    // bytes is kept, one more byte refuses the piece that brings it.
    if (sink->body.size() + bytes > kMaxReplyBytes) {
        sink->tooLong = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

// Reports every byte as taken, since a smaller count would fail the transfer. Without a write
// function libcurl would print the data to standard output.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Why the CA file cannot be used, or empty. Read checks only: libcurl reads
// it; a fifo or a huge file would hold the thread where no abort reaches.
std::string CaFileProblem(const std::string& path) {
    const std::string shown = QuoteVisible(path, kShownNameBytes);
    // O_NONBLOCK lets the open of a fifo without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming this process's controlling one. The name was quoted before this call
    // so that errno still belongs to it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return CauseText(
            "The CA file %1 cannot be read: %2. Check CA file in [Dyndns2] (nothing was sent).",
            {shown, std::strerror(errno)});
    }
    struct stat info {};
    // info is looked at only when fstat filled it. A directory can be opened for reading too and
    // is refused here, while a symbolic link to a regular file passes because open follows it.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        return CauseText(
            "The CA file %1 is not a file. Check CA file in [Dyndns2] (nothing was "
            "sent).",
            {shown});
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxLocalFileBytes) {
        return CauseText(
            "The CA file %1 is larger than %2 KiB, more than any certificate. Check CA file in "
            "[Dyndns2] (nothing was sent).",
            {shown, std::to_string(kMaxLocalFileBytes / 1024)});
    }
    return {};
}

// The base URL parsed, or the cause.
CurlUrl ParsedServer(const std::string& server, std::string& problem) {
    // Every refusal sets problem and returns null. On success problem stays as it was, so callers
    // have to go by the handle. The parse comes first because the later checks read parts of the
    // parsed URL.
    if (server.empty()) {
        problem = CauseText(
            "No dyndns2 Server is set. Enter the provider's base URL (https://...) in "
            "[Dyndns2] Server.");
        return nullptr;
    }
    const std::string shown = QuoteVisible(server);
    CurlUrl parsed(curl_url());
    if (server.find('\0') != std::string::npos || !parsed ||
        curl_url_set(parsed.get(), CURLUPART_URL, server.c_str(), 0) != CURLUE_OK) {
        problem = CauseText(
            "The dyndns2 Server %1 is not a URL. Write it as https://server in [Dyndns2] Server.",
            {shown});
        return nullptr;
    }
    if (AsciiLower(UrlPart(parsed.get(), CURLUPART_SCHEME)) != "https") {
        // The password goes with the request: never in clear.
        problem = CauseText(
            "The dyndns2 Server %1 must start with https://: the password goes with the update. "
            "Change [Dyndns2] Server.",
            {shown});
        return nullptr;
    }
    // A user or a password alone is enough to refuse the URL. This cause does not quote the URL,
    // which would show the password.
    if (!UrlPart(parsed.get(), CURLUPART_USER).empty() ||
        !UrlPart(parsed.get(), CURLUPART_PASSWORD).empty()) {
        problem = CauseText(
            "The dyndns2 Server holds a log-in: put it in Login and Password of [Dyndns2], "
            "and the server alone in Server.");
        return nullptr;
    }
    // Dyndns2Update sets the query of this same URL itself, so one given here would be replaced
    // without a word.
    if (!UrlPart(parsed.get(), CURLUPART_QUERY).empty() ||
        !UrlPart(parsed.get(), CURLUPART_FRAGMENT).empty()) {
        problem = CauseText(
            "The dyndns2 Server %1 holds a query (?...): give the provider's base URL alone in "
            "[Dyndns2] Server.",
            {shown});
        return nullptr;
    }
    const std::string host = UrlPart(parsed.get(), CURLUPART_HOST);
    if (IsReservedInvalidHost(host)) {
        problem = CauseText(
            "The dyndns2 Server still names the placeholder host %1. Enter your provider's "
            "server in [Dyndns2] Server.",
            {QuoteVisible(host)});
        return nullptr;
    }
    return parsed;
}

// The URL of path below the base URL (its own path without the last slash).
bool SetPathBelow(CURLU* url, const std::string& path) {
    std::string base = UrlPart(url, CURLUPART_PATH);
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return curl_url_set(url, CURLUPART_PATH, (base + path).c_str(), 0) == CURLUE_OK;
}

// Shared by the update and the check, so that a check meets the same TLS conditions as the update
// it stands for.
void ApplyTls(CURL* h, const Dyndns2Request& request) {
    // Only https, and no redirect: the credentials go to the server named.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The two checks go together: the first wants a certificate chain that leads to a known CA,
    // the second wants the certificate to name the host of the URL. Either one alone would let
    // another server take the log-in.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version; newer ones can still be agreed on.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!request.caFile.empty()) {
        // Used in place of libcurl's default CA file. libcurl copies string options, so neither
        // this path nor the temporary user agent below has to outlive the call.
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, Dyndns2UserAgent().c_str());
}

// The outcome of a transfer that got no answer from the server.
Dyndns2Outcome TransferFailed(CURL* h, CURLcode code, const char* errorBuffer,
                              const Dyndns2Request& request, CURLU* url) {
    // Comes first because a stop asked for on this side says nothing about the server or the
    // settings, and must not be explained as a network failure.
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return Outcome(Dyndns2Verdict::RetryLater, CauseText("The dyndns2 update was stopped."));
    }
    TransferFailure failure;
    failure.code = code;
    failure.errorBuffer = errorBuffer;
    failure.fixWhere = "[Dyndns2] Server";
    failure.transfer = CauseText("The dyndns2 update");
    failure.host = UrlPart(url, CURLUPART_HOST);
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        failure.port = std::strtol(port, nullptr, 10);
        curl_free(port);
    }
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &failure.osErrno);
    // The advice depends on caFile: without one, the server's certificate may be self-signed; with
    // one, the file given does not vouch for this server.
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        failure.fix = request.caFile.empty()
                          ? CauseText(
                                "If the server's certificate is self-signed, set CA file "
                                "in [Dyndns2] to it (PEM)")
                          : CauseText(
                                "Set CA file in [Dyndns2] to the certificate that signed "
                                "the server's (PEM)");
    }
    // CaFileProblem looks at the file's type and size, not at its contents, so a regular file
    // without a usable certificate is first noticed here. It is Fatal because the same file would
    // fail again.
    if (code == CURLE_SSL_CACERT_BADFILE) {
        return Outcome(Dyndns2Verdict::Fatal,
                       CauseText("The CA file %1 holds no certificate that can be used. Set CA "
                                 "file in [Dyndns2] to a certificate in PEM form.",
                                 {QuoteVisible(request.caFile, kShownNameBytes)}) +
                           LibcurlDetail(code, errorBuffer));
    }
    // Nothing reached the provider, or its answer did not come: asking again
    // later is safe.
    return Outcome(Dyndns2Verdict::RetryLater, CurlFailureCause(failure));
}

}  // namespace

std::int64_t Dyndns2RetryDelaySeconds(int failuresInRow) {
    // Zero or one failure gives the first delay, and each further one doubles it: three in a row
    // give four times the first. The loop ends once the longest delay is reached, so a large count
    // cannot overflow, and the min below cuts off what the last doubling overshot.
    std::int64_t delay = kDyndns2FirstRetrySeconds;
    for (int i = 1; i < failuresInRow && delay < kDyndns2LongestRetrySeconds; ++i) {
        delay *= 2;
    }
    return std::min(delay, kDyndns2LongestRetrySeconds);
}

Dyndns2Code ReadDyndns2Code(std::string_view line) {
    line = Trimmed(line);
    const std::size_t end = line.find_first_of(" \t");
    const std::string word = AsciiLower(line.substr(0, end));
    // The words here are in lower case because the line's word is lowered before the comparison.
    // Dyndns2CodeWord holds the same pairs the other way round; a new code goes into both.
    static const struct {
        const char* word;
        Dyndns2Code code;
    } kCodes[] = {
        {"good", Dyndns2Code::Good},       {"nochg", Dyndns2Code::NoChange},
        {"badauth", Dyndns2Code::BadAuth}, {"!donator", Dyndns2Code::NotDonator},
        {"notfqdn", Dyndns2Code::NotFqdn}, {"nohost", Dyndns2Code::NoHost},
        {"numhost", Dyndns2Code::NumHost}, {"badagent", Dyndns2Code::BadAgent},
        {"abuse", Dyndns2Code::Abuse},     {"dnserr", Dyndns2Code::DnsError},
        {"911", Dyndns2Code::ServerError},
    };
    for (const auto& known : kCodes) {
        if (word == known.word) {
            return known.code;
        }
    }
    return Dyndns2Code::Unknown;
}

const char* Dyndns2CodeWord(Dyndns2Code code) {
    switch (code) {
        case Dyndns2Code::Good:
            return "good";
        case Dyndns2Code::NoChange:
            return "nochg";
        case Dyndns2Code::BadAuth:
            return "badauth";
        case Dyndns2Code::NotDonator:
            return "!donator";
        case Dyndns2Code::NotFqdn:
            return "notfqdn";
        case Dyndns2Code::NoHost:
            return "nohost";
        case Dyndns2Code::NumHost:
            return "numhost";
        case Dyndns2Code::BadAgent:
            return "badagent";
        case Dyndns2Code::Abuse:
            return "abuse";
        case Dyndns2Code::DnsError:
            return "dnserr";
        case Dyndns2Code::ServerError:
            return "911";
        // These two stand for the lack of a usable reply line, so they have no word of the
        // protocol. The result is then an empty string, not null.
        case Dyndns2Code::Unknown:
        case Dyndns2Code::Missing:
            break;
    }
    return "";
}

// False does not mean success or failure by itself: Good and NoChange give false as well as the
// codes worth another try, so JudgeNames sorts out the successes first. Unknown and Missing also
// fall under the default and are retried.
bool IsFatalDyndns2Code(Dyndns2Code code) {
    switch (code) {
        case Dyndns2Code::BadAuth:
        case Dyndns2Code::NotDonator:
        case Dyndns2Code::NotFqdn:
        case Dyndns2Code::NoHost:
        case Dyndns2Code::NumHost:
        case Dyndns2Code::BadAgent:
        case Dyndns2Code::Abuse:
            return true;
        default:
            return false;
    }
}

// Success returns at least one name, so an empty list means failure with problem set;
// Dyndns2SettingsProblem relies on that. The order of the setting is kept, because reply lines are
// matched to names by position.
std::vector<std::string> Dyndns2Names(const std::string& hostnames, std::string& problem) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        // "a.example, b.example" gives two names, the blank being trimmed. "a.example," leaves an
        // empty item behind the comma, which is refused and not skipped; an empty setting fails
        // the same way on the first round.
        const std::size_t comma = hostnames.find(',', start);
        const std::string_view item = Trimmed(std::string_view(hostnames).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!IsHostName(item)) {
            problem = item.empty() ? CauseText(
                                         "[Dyndns2] Hostname holds an empty name. Give one "
                                         "name, or up to 20 separated by commas.")
                                   : CauseText(
                                         "%1 in [Dyndns2] Hostname is not a host name. Give "
                                         "one name, or up to 20 separated by commas.",
                                         {QuoteVisible(item, kShownNameBytes)});
            return {};
        }
        for (const std::string& earlier : names) {
            // Compared without regard to case, as DNS does: "Home.example.org" and
            // "home.example.org" are one host. The stored name keeps the spelling of the setting.
            if (AsciiLower(earlier) == AsciiLower(item)) {
                // Providers refuse a request that names one host twice.
                problem = CauseText("%1 is named twice in [Dyndns2] Hostname. Give each name once.",
                                    {QuoteVisible(item, kShownNameBytes)});
                return {};
            }
        }
        names.emplace_back(item);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (names.size() > kDyndns2MaxNames) {
        problem = CauseText("[Dyndns2] Hostname holds %1 names; one update takes at most %2.",
                            {std::to_string(names.size()), std::to_string(kDyndns2MaxNames)});
        return {};
    }
    return names;
}

Dyndns2Outcome JudgeDyndns2Reply(long httpStatus, std::string_view body,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& secrets) {
    // The whole body is masked before it is split, so each line quoted later comes from the masked
    // text. The views in lines point into this string, which must therefore stay alive and
    // unchanged to the end of the function.
    const std::string text = WithoutSecrets(std::string(body), secrets);
    std::vector<std::string_view> lines;
    bool known = false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        // Blank lines are dropped, so they do not shift the pairing of lines with names.
        if (!line.empty()) {
            lines.push_back(line);
            // A single line that begins with a dyndns2 code is enough to treat the body as a
            // dyndns2 reply. This matters for the 4xx statuses below.
            known = known || ReadDyndns2Code(line) != Dyndns2Code::Unknown;
        }
        // After a last line without LF, end is the size of the text, and this step past it ends
        // the loop.
        start = end + 1;
    }
    const std::string status = std::to_string(httpStatus);
    // The status is judged before the body, so the word "good" on the error page of a 503 does not
    // count as an update.
    if (httpStatus >= 500) {
        return Outcome(Dyndns2Verdict::RetryLater,
                       CauseText("HTTP status %1 from the dyndns2 server: it failed. Nothing to "
                                 "change here: it is asked again later.",
                                 {status}));
    }
    if (httpStatus < 200 || (httpStatus >= 300 && httpStatus <= 399)) {
        // Whatever its body says, the server did not take the update here.
        return Outcome(Dyndns2Verdict::Fatal,
                       CauseText("HTTP status %1 from the dyndns2 server. Check that [Dyndns2] "
                                 "Server is the provider's base URL, without /nic/update.",
                                 {status}));
    }
    // A 4xx status whose body holds a known code goes on to the judgement by name: a 403 with
    // "abuse" gets the cause for abuse. Without one, the status decides. A 2xx status without a
    // known code also goes on, and its names fail one by one below.
    if (!known) {
        if (httpStatus == 401) {
            return Outcome(Dyndns2Verdict::Fatal,
                           CauseText("HTTP status %1: the dyndns2 server refused the log-in. "
                                     "Check Login and Password in [Dyndns2].",
                                     {status}));
        }
        if (httpStatus == 408 || httpStatus == 429) {
            return Outcome(Dyndns2Verdict::RetryLater,
                           CauseText("HTTP status %1: the dyndns2 server is busy. It is asked "
                                     "again later.",
                                     {status}));
        }
        // Only 4xx statuses can meet this condition here, since 3xx and 5xx have returned above.
        if (httpStatus > 299) {
            return Outcome(Dyndns2Verdict::Fatal,
                           CauseText("HTTP status %1 from the dyndns2 server. Check that "
                                     "[Dyndns2] Server is the provider's base URL, without "
                                     "/nic/update.",
                                     {status}));
        }
    }
    // One line per name in request order; a single line answers for all.
    std::vector<Dyndns2NameResult> results;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Dyndns2NameResult r;
        r.name = names[i];
        // With three names, the single line "badauth" gives BadAuth to all three. With three names
        // and two lines, the third name gets no line and keeps the code that a new
        // Dyndns2NameResult starts with. Lines beyond the number of names are not used.
        const std::size_t at = lines.size() == 1 ? 0 : i;
        if (at < lines.size()) {
            r.code = ReadDyndns2Code(lines[at]);
            r.line = EscapeVisible(lines[at], kQuotedAnswerBytes);
        }
        results.push_back(std::move(r));
    }
    return JudgeNames(std::move(results));
}

std::string Dyndns2UserAgent() {
    return std::string("Quorvel - Quorvel - ") + QUORVEL_VERSION;
}

// Stops at the first problem and sends nothing. The keyring is not asked here, so a password
// missing there comes to light in Dyndns2Update. The CA file is opened for its checks, so the
// answer can change while the settings stay the same.
std::string Dyndns2SettingsProblem(const Dyndns2Request& request) {
    std::string problem;
    if (!ParsedServer(request.server, problem)) {
        return problem;
    }
    if (Dyndns2Names(request.hostnames, problem).empty()) {
        return problem;
    }
    if (request.login.empty()) {
        return CauseText("No dyndns2 Login is set. Enter it in [Dyndns2] Login.");
    }
    if (request.login.find(':') != std::string::npos) {
        // Basic authentication joins login and password with a colon.
        return CauseText(
            "The dyndns2 Login holds a colon, which the log-in cannot carry. Check [Dyndns2] "
            "Login.");
    }
    if (!request.passwordInKeyring && request.password.empty()) {
        return CauseText(
            "No dyndns2 Password is set. Enter it in [Dyndns2] Password, or keep it in the "
            "keyring (Keyring=Vrai).");
    }
    if (!request.caFile.empty()) {
        return CaFileProblem(request.caFile);
    }
    return {};
}

Dyndns2Outcome Dyndns2Update(const Dyndns2Request& request, const TransferLimits& limits) {
    // Checked again for each update, whatever the caller did before, because the CA file may have
    // changed since. The steps below count on it: the names, the login and the server have passed.
    std::string problem = Dyndns2SettingsProblem(request);
    if (!problem.empty()) {
        return Outcome(Dyndns2Verdict::Fatal, problem);
    }
    // Cannot fail here, as the same text has just passed in Dyndns2SettingsProblem.
    const std::vector<std::string> names = Dyndns2Names(request.hostnames, problem);
    const std::string address = TrimmedAnswer(request.address);
    unsigned char bytes[sizeof(in6_addr)];
    const int family = request.family == IpFamily::V6 ? AF_INET6 : AF_INET;
    // Any is refused because inet_pton needs one definite family, and it falls to AF_INET above
    // merely to have a value. The NUL is looked for since inet_pton would stop there and accept a
    // shorter text than the one put into the query. bytes has room for either family and is not
    // read afterwards.
    if (request.family == IpFamily::Any || address.find('\0') != std::string::npos ||
        inet_pton(family, address.c_str(), bytes) != 1) {
        return Outcome(Dyndns2Verdict::RetryLater,
                       CauseText("The address %1 is not an %2 address: no dyndns2 update was "
                                 "sent for it.",
                                 {QuoteVisible(address), family == AF_INET6 ? "IPv6" : "IPv4"}));
    }

    std::string joined;
    for (const std::string& name : names) {
        joined += (joined.empty() ? "" : ",") + name;
    }
    std::string cause;
    CurlUrl url = ParsedServer(request.server, cause);
    // Names and address hold no byte that needs encoding (checked above).
    const std::string query = "hostname=" + joined + "&myip=" + address;
    if (!url || !SetPathBelow(url.get(), "/nic/update") ||
        curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK) {
        return Outcome(Dyndns2Verdict::Fatal,
                       CauseText("The dyndns2 Server %1 gives no update URL. Check [Dyndns2] "
                                 "Server.",
                                 {QuoteVisible(request.server)}));
    }

    // Fetched after the checks of settings, address and URL, so a request that fails those does
    // not open the keyring.
    SecretText password;
    if (request.passwordInKeyring) {
        const KeyringOutcome found =
            LookupKeyringPassword(request.server, request.login, request.keyringUnlock, password);
        if (!found.ok()) {
            // The keyring may answer later (unlocked at the next log-in).
            return Outcome(Dyndns2Verdict::RetryLater,
                           CauseText("The dyndns2 password could not be taken from the "
                                     "keyring: %1 (nothing was sent).",
                                     {found.cause}));
        }
    } else {
        password = SecretText(request.password);
    }

    EnsureCurlInitialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return Outcome(Dyndns2Verdict::RetryLater,
                       CauseText("Out of memory: the dyndns2 update could not start."));
    }
    CURL* h = easy.get();
    // libcurl reads url during the transfer but does not take it over, so url must stay alive
    // until the transfer is done. TransferFailed also takes the host and port from it.
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    ApplyTls(h, request);
    // Basic authentication in the request itself, as providers expect: no
    // unauthenticated round first.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    // The tuples carry pointers to the login and the password, so the loop makes no further copy
    // of the password. The third part names the setting for the cause.
    for (const auto& [option, value, setting] :
         {std::tuple{CURLOPT_USERNAME, &request.login, "Login"},
          std::tuple{CURLOPT_PASSWORD, &password.text(), "Password"}}) {
        cause = SetCredentialOption(h, option, *value, setting);
        if (!cause.empty()) {
            return Outcome(
                Dyndns2Verdict::Fatal,
                CauseText("The dyndns2 update did not start: %1 in [Dyndns2].", {cause}));
        }
    }
    ApplyTimeBounds(h, limits);
    ReplySink sink;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // libcurl keeps the pointer and writes its message here during the transfer, so the buffer
    // must still exist then. It starts zeroed, which makes it an empty text when libcurl writes
    // nothing.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode code = PerformTransfer(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    Dyndns2Outcome outcome;
    // Asked before the curl code: when CollectReply refuses a piece, the code is a write error
    // too, and TransferFailed would describe it as a failed transfer.
    if (sink.tooLong) {
        outcome = Outcome(Dyndns2Verdict::RetryLater,
                          CauseText("The dyndns2 server's answer is longer than %1 KiB, which "
                                    "no dyndns2 reply is. Check that [Dyndns2] Server is the "
                                    "provider's dyndns2 service.",
                                    {std::to_string(kMaxReplyBytes / 1024)}));
    } else if (code != CURLE_OK) {
        outcome = TransferFailed(h, code, errorBuffer, request, url.get());
    } else {
        // Basic authentication sends login and password joined by a colon and encoded in base64.
        // Both the plain password and this encoded form are passed as secrets, so a server that
        // echoes either does not bring it into a cause or a kept line.
        std::string basic = request.login + ":" + password.text();
        outcome = JudgeDyndns2Reply(status, sink.body, names, {password.text(), Base64(basic)});
        WipeText(basic);
        char* location = nullptr;
        // JudgeDyndns2Reply has already made a 3xx status Fatal; this adds the address the server
        // pointed to. libcurl reports it although redirects are not followed, and the text belongs
        // to the handle, so it is read before the handle goes.
        if (status >= 300 && status <= 399 &&
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr) {
            // Not followed: the credentials go to the server named alone.
            outcome.cause =
                CauseText("%1 It points to %2.", {outcome.cause, QuoteVisible(location)});
        }
    }
    // The outcome holds its own copies by now, the redirect address included, so the handle can go
    // before the return.
    easy.reset();
    password.wipe();
    return outcome;
}

std::string Dyndns2ServerAnswers(const Dyndns2Request& request, const TransferLimits& limits) {
    std::string problem;
    // Names, login and password are not looked at, so the server can be checked before they are
    // filled in.
    CurlUrl url = ParsedServer(request.server, problem);
    if (!url) {
        return problem;
    }
    if (!request.caFile.empty()) {
        problem = CaFileProblem(request.caFile);
        if (!problem.empty()) {
            return problem;
        }
    }
    EnsureCurlInitialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return CauseText("Out of memory: the dyndns2 check could not start.");
    }
    CURL* h = easy.get();
    // The base URL, without credentials: any HTTP answer proves the server
    // and its certificate; only an update proves the log-in.
    curl_easy_setopt(h, CURLOPT_CURLU, url.get());
    // Asks with HEAD, so that no page has to be sent back.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    ApplyTls(h, request);
    ApplyTimeBounds(h, limits);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode code = PerformTransfer(h);
    // libcurl's code tells whether an answer came, not whether it was a friendly one: a 404 or a
    // 500 still gives CURLE_OK and counts as a server that answers.
    if (code == CURLE_OK) {
        return {};
    }
    // Only the cause is handed on. Whether the failure is Fatal or worth another try matters to an
    // update, not to this check.
    return TransferFailed(h, code, errorBuffer, request, url.get()).cause;
}
