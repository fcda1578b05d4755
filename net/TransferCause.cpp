// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/TransferCause.h"

#include <cerrno>
#include <cstring>

#include "net/NetLimits.h"

namespace {

// The one routine that makes outside text visible; the forms below only put
// quotes or the mark of a cut around it, or keep backslashes.
std::string Escaped(std::string_view bytes, std::size_t maxBytes, bool doubleBackslashes = true) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    const std::size_t shown = bytes.size() < maxBytes ? bytes.size() : maxBytes;
    for (std::size_t i = 0; i < shown; ++i) {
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
    return bytes.size() > maxBytes ? "..." : "";
}

}  // namespace

std::string EscapeVisible(std::string_view bytes, std::size_t maxBytes) {
    return Escaped(bytes, maxBytes) + CutMark(bytes, maxBytes);
}

std::string QuoteVisible(std::string_view bytes, std::size_t maxBytes) {
    return '"' + Escaped(bytes, maxBytes) + '"' + CutMark(bytes, maxBytes);
}

std::string EscapeControls(std::string_view line) {
    return Escaped(line, line.size(), false);
}

namespace {

// The host comes from the URL a redirect reached: the peer chose it.
std::string Where(const TransferFailure& f) {
    if (f.host.empty()) {
        return "the server";
    }
    return EscapeVisible(f.host, 80) + (f.port > 0 ? ":" + std::to_string(f.port) : "");
}

// The server's own reply, when it gave one, after what failed.
std::string Said(const TransferFailure& f) {
    return f.reply.empty() ? std::string() : ": " + f.reply;
}

// What to change: the transfer's own advice, or the code's usual one.
std::string Fix(const TransferFailure& f, const std::string& usual) {
    return ". " + (f.fix.empty() ? usual : f.fix) + ".";
}

}  // namespace

std::string LibcurlDetail(CURLcode code, std::string_view errorText) {
    std::string_view text =
        errorText.empty() ? std::string_view(curl_easy_strerror(code)) : errorText;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text.empty() ? std::string() : " Detail: " + EscapeVisible(text, 200);
}

std::string CurlFailureCause(const TransferFailure& f) {
    const std::string where = f.fixWhere.empty() ? std::string("the settings") : f.fixWhere;
    const std::string detail = LibcurlDetail(f.code, f.errorBuffer);
    switch (f.code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Name not found: " + QuoteVisible(f.host) + " is not a known host" +
                   Fix(f, "Check the server name in " + where);
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Proxy name not found" +
                   Fix(f,
                       "Check the proxy variables of the environment (http_proxy, https_proxy)") +
                   detail;
        case CURLE_COULDNT_CONNECT:
            if (f.osErrno == ECONNREFUSED) {
                return "Connection refused by " + Where(f) + ": no server listens there" +
                       Fix(f, "Check the port in " + where + " and that the server runs");
            }
            // The system's words for why, where it gave them; else libcurl's, last.
            return "Cannot connect to " + Where(f) +
                   (f.osErrno != 0
                        ? " (" + std::string(std::strerror(static_cast<int>(f.osErrno))) + ")"
                        : std::string()) +
                   Fix(f, "Check the network and the address in " + where) +
                   (f.osErrno != 0 ? std::string() : detail);
        case CURLE_OPERATION_TIMEDOUT:
            return "Timed out: " + Where(f) + " did not answer in time" + Said(f) +
                   Fix(f, "Check that the server is up and reachable from here");
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Certificate not trusted for " + Where(f) +
                   Fix(f, "Give the server a certificate from a trusted authority for this name") +
                   detail;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            return "Secure connection to " + Where(f) + " failed" +
                   Fix(f, "Check that the server speaks TLS on this port") + detail;
        case CURLE_TOO_MANY_REDIRECTS:
            return "More than " + std::to_string(kMaxRedirects) + " redirects. Check " + where +
                   ": it should name the page itself.";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Redirected to a page that is not http or https" + Fix(f, "Check " + where) +
                   detail;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
            return "The connection to " + Where(f) + " broke off" + Said(f) +
                   Fix(f, "Check the server") + detail;
        case CURLE_LOGIN_DENIED:
            return "Login refused by " + Where(f) + Said(f) +
                   Fix(f, "Check the login and the password") +
                   (f.reply.empty() ? detail : std::string());
        default:
            return f.transfer + " with " + Where(f) + " failed" + Said(f) +
                   (f.fix.empty() ? std::string(".") : Fix(f, "")) + detail;
    }
}

std::string HttpStatusCause(long status) {
    std::string cause = "HTTP status " + std::to_string(status) + " from the check page. ";
    if (status == 401 || status == 403) {
        return cause + "The page is not public: allow access to it on the server.";
    }
    if (status == 404 || status == 410) {
        return cause + "No page at this address: check the path in the check page URL.";
    }
    if (status >= 500) {
        return cause + "The web server failed: see its error log.";
    }
    return cause + "The check page must answer 200 with the address.";
}

std::string AnswerTooLongCause() {
    return "The answer is not one address: it is longer than " +
           std::to_string(kMaxBodyBytes / 1024) +
           " KiB. The check page must answer only the address.";
}

std::string NotAnAddressCause(std::string_view body) {
    std::string shown = QuoteVisible(body);
    if (body.size() > kQuotedAnswerBytes) {
        shown += " (" + std::to_string(body.size()) + " bytes)";
    }
    return "The answer is not one address: " + shown +
           ". The check page must answer only the address.";
}
