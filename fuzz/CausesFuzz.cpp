// SPDX-License-Identifier: GPL-3.0-or-later
// The causes made from what hostile servers say: the FTP, FTPS and SFTP
// servers' replies and libcurl's error text of an upload or a log-in check,
// and the check page's failures (a redirect's host, libcurl's text, the
// status). Input: a code byte, a settings byte, then the password, libcurl's
// error text and the protocol lines, each after a 0x01 byte (a line that starts
// with a capital letter is our command, any other the server's reply).
//
// Property: every cause is one line, bounded, without a control character,
// with the server's words in printable ASCII, and never holds the password.
#include <curl/curl.h>

#include "fuzz/FuzzSupport.h"
#include "net/ModuleFtp.h"
#include "net/TransferCause.h"

namespace {

// An upload's cause: fixed words, at most two quotes of 200 bytes of a peer's
// text, the settings' paths and names. A fetch's: fixed words, 200 bytes of
// libcurl's text and 80 of the host. Each byte of a peer's is shown in up to
// four characters.
constexpr std::size_t kLongestUploadCause = 2000;
constexpr std::size_t kLongestFetchCause = 1500;

constexpr CURLcode kCodes[] = {
    CURLE_COULDNT_RESOLVE_HOST,
    CURLE_COULDNT_CONNECT,
    CURLE_LOGIN_DENIED,
    CURLE_QUOTE_ERROR,
    CURLE_UPLOAD_FAILED,
    CURLE_FTP_ACCEPT_FAILED,
    CURLE_FTP_WEIRD_PASV_REPLY,
    CURLE_OPERATION_TIMEDOUT,
    CURLE_WEIRD_SERVER_REPLY,
    CURLE_USE_SSL_FAILED,
    CURLE_PEER_FAILED_VERIFICATION,
    CURLE_SSL_CONNECT_ERROR,
    CURLE_SSL_CACERT_BADFILE,
    CURLE_REMOTE_FILE_NOT_FOUND,
    CURLE_REMOTE_ACCESS_DENIED,
    CURLE_REMOTE_DISK_FULL,
    CURLE_FAILED_INIT,
    CURLE_RECV_ERROR,
    CURLE_GOT_NOTHING,
    CURLE_TOO_MANY_REDIRECTS,
    CURLE_UNSUPPORTED_PROTOCOL,
    CURLE_COULDNT_RESOLVE_PROXY,
    CURLE_FTP_PORT_FAILED,
    CURLE_READ_ERROR,
};

constexpr const char* kHosts[] = {"ftp.example.test", "ftpes://ftp.example.test",
                                  "ftps://[2001:db8::1]:990", "sftp://ftp.example.test:2222"};

// The password as a peer's text shows in a cause: every byte outside
// printable ASCII escaped.
std::string Visible(const std::string& text) {
    return EscapeVisible(text, text.size());
}

// Whether cause shows visible (a text made by Visible) as its own escapes: a
// match must start where an escape or a plain character starts, since "\\\\xFF"
// (a backslash shown doubled, then "xFF") holds "\\xFF" without showing the byte.
bool ShowsVisibleText(const std::string& cause, const std::string& visible) {
    if (visible.empty()) {
        return false;
    }
    std::vector<bool> tokenStart(cause.size() + 1, false);
    for (std::size_t at = 0; at < cause.size();) {
        tokenStart[at] = true;
        if (cause[at] != '\\' || at + 1 >= cause.size()) {
            at += 1;
        } else if (cause[at + 1] == 'x' && at + 3 < cause.size()) {
            at += 4;
        } else {
            at += 2;
        }
    }
    for (std::size_t at = cause.find(visible); at != std::string::npos;
         at = cause.find(visible, at + 1)) {
        if (tokenStart[at]) {
            return true;
        }
    }
    return false;
}

// masked: the cause of the same failure where the server's texts hold a mark
// in place of the password; what shows of the password there is the cause's
// own words or another text, not an echo of the password.
void RequireSafe(const std::string& cause, std::size_t longest, const std::string& password = {},
                 const std::string& masked = {}) {
    FUZZ_REQUIRE(IsOneSafeLine(cause, longest), cause);
    FUZZ_REQUIRE(IsPrintableAscii(cause), cause);
    // A password with stars can be made again by the mark ("****") beside the
    // cause's other text.
    if (password.size() >= 3 && password.find('*') == std::string::npos) {
        FUZZ_REQUIRE(cause.find(password) == std::string::npos, cause);
        const std::string visible = Visible(password);
        if (!ShowsVisibleText(masked, visible)) {
            FUZZ_REQUIRE(!ShowsVisibleText(cause, visible), cause);
        }
    }
}

// text with every occurrence of password made a mark.
std::string Masked(std::string text, const std::string& password) {
    if (password.empty()) {
        return text;
    }
    for (std::size_t at = text.find(password); at != std::string::npos;
         at = text.find(password, at + 1)) {
        text.replace(at, password.size(), "#");
    }
    return text;
}

// The host of the page a redirect reached, as the fetch takes it from the URL.
std::string RedirectHost(const std::string& text) {
    std::string host;
    CURLU* url = curl_url();
    if (url != nullptr &&
        curl_url_set(url, CURLUPART_URL, ("http://" + text + "/").c_str(), 0) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
            host = part;
            curl_free(part);
        }
    }
    curl_url_cleanup(url);
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const CURLcode code = kCodes[data[0] % std::size(kCodes)];
    const unsigned flags = data[1];
    std::vector<std::string> fields = SplitInput(AsText(data + 2, size - 2), '\x01');
    fields.resize(std::max<std::size_t>(fields.size(), 2));

    UploadRequest request;
    request.host = kHosts[flags & 3];
    request.user = "user";
    // What the settings can hold: one line, at most 254 bytes.
    request.password = fields[0].substr(0, fields[0].find_first_of(std::string("\r\n\0", 3)));
    request.password.resize(std::min<std::size_t>(request.password.size(), 254));
    request.directory = "/www";
    request.remoteName = "IP_Actu.php";
    request.localPath = "/tmp/IP_Actu.php";
    request.knownHostsPath = "/nonexistent/known_hosts";
    if ((flags & 4) != 0) {
        request.keyFile = "/home/user/.ssh/id_ed25519";
        request.caFile = "/etc/quorvel/ca.pem";
    }
    if ((flags & 8) != 0) {
        request.passive = (flags & 16) != 0;
    }
    TransferReport report;
    report.code = code;
    report.errorText = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const bool fromServer = fields[i].empty() || fields[i][0] < 'A' || fields[i][0] > 'Z';
        report.lines.push_back({fromServer, fields[i]});
    }
    const bool loginCheck = (flags & 32) != 0;
    TransferReport masked = report;
    masked.errorText = Masked(masked.errorText, request.password);
    for (TransferReport::Line& line : masked.lines) {
        line.text = Masked(line.text, request.password);
    }
    RequireSafe(UploadFailureCause(request, loginCheck, report), kLongestUploadCause,
                request.password, UploadFailureCause(request, loginCheck, masked));

    TransferFailure failure;
    failure.code = code;
    failure.host = RedirectHost(fields.size() > 2 ? fields[2] : "");
    failure.port = static_cast<long>(flags);
    failure.errorBuffer = fields[1].substr(0, CURL_ERROR_SIZE - 1);
    failure.osErrno = (flags & 64) != 0 ? 111 : 0;
    failure.fixWhere = "the check page URL";
    RequireSafe(CurlFailureCause(failure), kLongestFetchCause);
    RequireSafe(HttpStatusCause(static_cast<long>(flags) * 7 - 300), kLongestFetchCause);
    return 0;
}
