// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/TransferCause.h"

#include <cerrno>
#include <cstring>

#include "base/Catalogue.h"
#include "net/NetLimits.h"

namespace {

// The one routine that makes outside text visible; the forms below only put
// quotes or the mark of a cut around it, or keep backslashes.
std::string Escaped(std::string_view bytes, std::size_t maxBytes, bool doubleBackslashes = true) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bound counts input bytes, not characters of the result: one byte can grow to four, so a
    // bound of 80 can give 320 characters. This function leaves no sign of a cut; the callers add
    // that with CutMark.
    const std::size_t shown = bytes.size() < maxBytes ? bytes.size() : maxBytes;
    for (std::size_t i = 0; i < shown; ++i) {
        // The cast keeps bytes from 0x80 up positive where char is signed. Without it the shift
        // below could index hex with a negative number.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' && doubleBackslashes) {
            // Doubled, so that a peer's own "\x41" cannot pass for an escape
            // made here (and so for a masked password's visible form).
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            // Bytes outside printable ASCII are escaped one by one, so a UTF-8 letter such as C3
            // A9 reads \xC3\xA9, and a cut in the middle of a letter never leaves broken UTF-8
            // behind.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* CutMark(std::string_view bytes, std::size_t maxBytes) {
    // The same bound as in Escaped, so the two must be given the same maxBytes. Text of exactly
    // maxBytes is shown whole and gets no mark.
    return bytes.size() > maxBytes ? "..." : "";
}

}  // namespace

std::string EscapeVisible(std::string_view bytes, std::size_t maxBytes) {
    return Escaped(bytes, maxBytes) + CutMark(bytes, maxBytes);
}

std::string QuoteVisible(std::string_view bytes, std::size_t maxBytes) {
    // The mark stands outside the closing quote, so dots inside the quotes belong to the text
    // itself.
    return '"' + Escaped(bytes, maxBytes) + '"' + CutMark(bytes, maxBytes);
}

std::string EscapeControls(std::string_view line) {
    // The bound is the line's own length, so nothing is cut. A backslash passes as the printable
    // character it is, which leaves escapes already in the line as they are instead of doubling
    // them.
    return Escaped(line, line.size(), false);
}

namespace {

// The host comes from the URL a redirect reached: the peer chose it.
std::string Where(const TransferFailure& f) {
    if (f.host.empty()) {
        return CauseText("the server");
    }
    // The port follows the mark of a cut, so it stays readable after an overlong host name. A port
    // of 0 or less is left out: "example.org" with 8080 gives "example.org:8080", with 0 just
    // "example.org".
    return EscapeVisible(f.host, 80) + (f.port > 0 ? ":" + std::to_string(f.port) : "");
}

// What to change: the transfer's own advice, or the code's usual one.
std::string Fix(const TransferFailure& f, const std::string& usual) {
    // The sentences below put their own full stop after this text, so a fix is written without
    // one.
    return f.fix.empty() ? usual : f.fix;
}

// A cause, then libcurl's own words when there are any.
std::string WithDetail(const std::string& cause, const std::string& detail) {
    return detail.empty() ? cause : CauseText("%1 Detail: %2", {cause, detail});
}

}  // namespace

std::string LibcurlDetail(CURLcode code, std::string_view errorText) {
    std::string_view text =
        errorText.empty() ? std::string_view(curl_easy_strerror(code)) : errorText;
    // Trimmed before the escaping, which would otherwise show a closing line break as a literal
    // \n. Text made of nothing but these characters ends up empty and gives no detail at all.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text.empty() ? std::string() : " Detail: " + EscapeVisible(text, 200);
}

// Turns a failed transfer into a cause followed by advice. The host and libcurl's text are escaped
// on the way; reply, fix and transfer go in as they are, so they must be fit to show when they
// arrive.
std::string CurlFailureCause(const TransferFailure& f) {
    // The place where the user can change something, as opposed to Where(f), which names the
    // server.
    const std::string where = f.fixWhere.empty() ? CauseText("the settings") : f.fixWhere;
    const std::string detail = [&] {
        // libcurl's text alone, without the lead LibcurlDetail gives it.
        const std::string full = LibcurlDetail(f.code, f.errorBuffer);
        // The empty case has to be caught first: substr throws when its start, here 9, lies beyond
        // the end of the string.
        return full.empty() ? full : full.substr(std::string_view(" Detail: ").size());
    }();
    switch (f.code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            // Quoted, so that a stray blank in the name can be seen. The port is left out, since
            // it plays no part in a lookup.
            return CauseText(
                "Name not found: %1 is not a known host. %2.",
                {QuoteVisible(f.host), Fix(f, CauseText("Check the server name in %1", {where}))});
        case CURLE_COULDNT_RESOLVE_PROXY:
            return WithDetail(
                CauseText("Proxy name not found. %1.",
                          {Fix(f, CauseText("Check the proxy variables of the environment "
                                            "(http_proxy, https_proxy)"))}),
                detail);
        case CURLE_COULDNT_CONNECT:
            // From the most exact reason to the least: a refusal shows that the host answered, so
            // the advice is about the port; another errno is put in the system's words; with errno
            // 0 libcurl's text is what remains.
            if (f.osErrno == ECONNREFUSED) {
                return CauseText(
                    "Connection refused by %1: no server listens there. %2.",
                    {Where(f),
                     Fix(f, CauseText("Check the port in %1 and that the server runs", {where}))});
            }
            // The system's words for why, where they are given; else libcurl's, last.
            if (f.osErrno != 0) {
                return CauseText(
                    "Cannot connect to %1 (%2). %3.",
                    {Where(f), std::strerror(static_cast<int>(f.osErrno)),
                     Fix(f, CauseText("Check the network and the address in %1", {where}))});
            }
            return WithDetail(
                CauseText("Cannot connect to %1. %2.",
                          {Where(f),
                           Fix(f, CauseText("Check the network and the address in %1", {where}))}),
                detail);
        case CURLE_OPERATION_TIMEDOUT: {
            // The case needs its braces: a jump to a later label may not pass the initialization
            // of this constant.
            const std::string fix =
                Fix(f, CauseText("Check that the server is up and reachable from here"));
            return f.reply.empty()
                       ? CauseText("Timed out: %1 did not answer in time. %2.", {Where(f), fix})
                       : CauseText("Timed out: %1 did not answer in time: %2. %3.",
                                   {Where(f), f.reply, fix});
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            return WithDetail(
                CauseText("Certificate not trusted for %1. %2.",
                          {Where(f), Fix(f, CauseText("Give the server a certificate from a "
                                                      "trusted authority for this name"))}),
                detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return WithDetail(
                CauseText(
                    "Secure connection to %1 failed. %2.",
                    {Where(f), Fix(f, CauseText("Check that the server speaks TLS on this port"))}),
                detail);
        case CURLE_TOO_MANY_REDIRECTS:
            // The limit comes from the constant, so the sentence follows a change to it. The
            // transfer's own fix is not used here.
            return CauseText("More than %1 redirects. Check %2: it should name the page itself.",
                             {std::to_string(kMaxRedirects), where});
        case CURLE_UNSUPPORTED_PROTOCOL:
            return WithDetail(CauseText("Redirected to a page that is not http or https. %1.",
                                        {Fix(f, CauseText("Check %1", {where}))}),
                              detail);
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR: {
            const std::string fix = Fix(f, CauseText("Check the server"));
            return WithDetail(
                f.reply.empty() ? CauseText("The connection to %1 broke off. %2.", {Where(f), fix})
                                : CauseText("The connection to %1 broke off: %2. %3.",
                                            {Where(f), f.reply, fix}),
                detail);
        }
        case CURLE_LOGIN_DENIED: {
            const std::string fix = Fix(f, CauseText("Check the login and the password"));
            // The server's reply takes the place of libcurl's detail; the detail is added when
            // there is no reply.
            return f.reply.empty()
                       ? WithDetail(CauseText("Login refused by %1. %2.", {Where(f), fix}), detail)
                       : CauseText("Login refused by %1: %2. %3.", {Where(f), f.reply, fix});
        }
        default: {
            // There is no usual advice for the remaining codes, so an empty fix drops that
            // sentence. A reply of "550 denied" without a fix ends in "failed: 550 denied."
            const std::string cause =
                f.reply.empty()
                    ? (f.fix.empty()
                           ? CauseText("%1 with %2 failed.", {f.transfer, Where(f)})
                           : CauseText("%1 with %2 failed. %3.", {f.transfer, Where(f), f.fix}))
                    : (f.fix.empty()
                           ? CauseText("%1 with %2 failed: %3.", {f.transfer, Where(f), f.reply})
                           : CauseText("%1 with %2 failed: %3. %4.",
                                       {f.transfer, Where(f), f.reply, f.fix}));
            return WithDetail(cause, detail);
        }
    }
}

// The status is not compared with 200, so this is for a status already found wrong; 200 would get
// the last sentence.
std::string HttpStatusCause(long status) {
    const std::string code = std::to_string(status);
    if (status == 401 || status == 403) {
        return CauseText(
            "HTTP status %1 from the check page. The page is not public: allow "
            "access to it on the server.",
            {code});
    }
    if (status == 404 || status == 410) {
        return CauseText(
            "HTTP status %1 from the check page. No page at this address: check "
            "the path in the check page URL.",
            {code});
    }
    if (status >= 500) {
        return CauseText(
            "HTTP status %1 from the check page. The web server failed: see its error log.",
            {code});
    }
    // What is left, such as 204, 302 or 429.
    return CauseText(
        "HTTP status %1 from the check page. The check page must answer 200 with the address.",
        {code});
}

std::string AnswerTooLongCause() {
    // The division drops a remainder, so the number shown is exact while kMaxBodyBytes is a
    // multiple of 1024.
    return CauseText(
        "The answer is not one address: it is longer than %1 KiB. The check page "
        "must answer only the address.",
        {std::to_string(kMaxBodyBytes / 1024)});
}

std::string NotAnAddressCause(std::string_view body) {
    std::string shown = QuoteVisible(body);
    if (body.size() > kQuotedAnswerBytes) {
        // The count is of the raw body, before escaping, and tells how long the whole answer was.
        shown += " (" + std::to_string(body.size()) + " bytes)";
    }
    return CauseText(
        "The answer is not one address: %1. The check page must answer only the "
        "address.",
        {shown});
}
