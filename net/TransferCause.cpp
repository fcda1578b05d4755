#include "net/TransferCause.h"

#include <cerrno>
#include <cstring>

#include "net/NetLimits.h"

std::string QuoteVisible(std::string_view bytes, std::size_t maxBytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    const std::size_t shown = bytes.size() < maxBytes ? bytes.size() : maxBytes;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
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
    out += '"';
    if (shown < bytes.size()) {
        out += "...";
    }
    return out;
}

std::string EscapeVisible(std::string_view bytes, std::size_t maxBytes) {
    const std::string quoted = QuoteVisible(bytes, maxBytes);
    return quoted.substr(1, quoted.rfind('"') - 1) + (bytes.size() > maxBytes ? "..." : "");
}

namespace {

// The host comes from the URL a redirect reached: the peer chose it.
std::string Where(const TransferFailure& f) {
    std::string where = f.host.empty() ? std::string("the server") : EscapeVisible(f.host, 80);
    if (!f.host.empty() && f.port > 0) {
        // Two appends, not ":" + ...: GCC 12 warns falsely on that at -O3.
        where += ':';
        where += std::to_string(f.port);
    }
    return where;
}

// libcurl's own words for the failure, as one safe line.
std::string Detail(const TransferFailure& f) {
    std::string text = f.errorBuffer.empty() ? curl_easy_strerror(f.code) : f.errorBuffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return EscapeVisible(text, 200);
}

}  // namespace

std::string CurlFailureCause(const TransferFailure& f) {
    const std::string fix = f.fixWhere.empty() ? std::string("the settings") : f.fixWhere;
    switch (f.code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Name not found: " + QuoteVisible(f.host) + " is not a known host. Check the " +
                   "server name in " + fix + ".";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Proxy name not found (" + Detail(f) +
                   "). Check the proxy variables of the environment (http_proxy, https_proxy).";
        case CURLE_COULDNT_CONNECT:
            if (f.osErrno == ECONNREFUSED) {
                return "Connection refused by " + Where(f) +
                       ": no server listens there. Check the port in " + fix +
                       " and that the server runs.";
            }
            return "Cannot connect to " + Where(f) + " (" +
                   (f.osErrno != 0 ? std::string(std::strerror(static_cast<int>(f.osErrno)))
                                   : Detail(f)) +
                   "). Check the network and the address in " + fix + ".";
        case CURLE_OPERATION_TIMEDOUT:
            return "Timed out: " + Where(f) + " did not answer in time. Check that the server " +
                   "is up and reachable from here.";
        case CURLE_PEER_FAILED_VERIFICATION:
            return "Certificate not trusted for " + Where(f) + " (" + Detail(f) +
                   "). Give the server a certificate from a trusted authority for this name.";
        case CURLE_SSL_CONNECT_ERROR:
            return "Secure connection to " + Where(f) + " failed (" + Detail(f) +
                   "). Check that the server speaks TLS on this port.";
        case CURLE_TOO_MANY_REDIRECTS:
            return "More than " + std::to_string(kMaxRedirects) + " redirects. Check " + fix +
                   ": it should name the page itself.";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Redirected to a page that is not http or https (" + Detail(f) + "). Check " +
                   fix + ".";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
            return "The connection to " + Where(f) + " broke off (" + Detail(f) +
                   "). Check the server.";
        case CURLE_LOGIN_DENIED:
            return "Login refused by " + Where(f) + " (" + Detail(f) +
                   "). Check the login and the password.";
        default:
            return "Transfer with " + Where(f) + " failed (" + Detail(f) + ").";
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
