// The FTP upload on libcurl: log in, one CWD to the directory as configured,
// store the file in text mode (TYPE A) over an active data connection.

#include "net/ModuleFtp.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/CurlSupport.h"
#include "net/CurlTransfers.h"

namespace {

// A CR or LF would end the FTP command line early and start another one of
// the text's choosing; a NUL would cut the text short.
bool IsSafeCommandText(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool IsHostNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool ParsePort(const std::string& digits, long& port) {
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::strtol(digits.c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

// The local file as the wire form of FTP text mode wants it. In type A,
// libcurl turns every LF it sends into CR LF; the file's own CR LF line ends
// (the address file has them) would go out as CR CR LF and land on the server
// with a stray CR in every line. Handing libcurl each CR LF as a bare LF puts
// exactly one CR LF per line end on the wire.
struct TextUpload {
    std::FILE* file = nullptr;
    bool pendingCr = false;
};

size_t ReadAsText(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<TextUpload*>(user);
    const size_t room = size * count;
    size_t filled = 0;
    while (filled < room) {
        const int c = std::getc(upload->file);
        if (c == EOF) {
            if (std::ferror(upload->file)) {
                return CURL_READFUNC_ABORT;
            }
            if (upload->pendingCr) {
                upload->pendingCr = false;
                buffer[filled++] = '\r';
            }
            break;
        }
        if (upload->pendingCr) {
            upload->pendingCr = false;
            if (c != '\n') {
                buffer[filled++] = '\r';
                if (filled == room) {
                    std::ungetc(c, upload->file);
                    break;
                }
            }
        }
        if (c == '\r') {
            upload->pendingCr = true;
            continue;
        }
        buffer[filled++] = static_cast<char>(c);
    }
    return filled;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool ParseFtpHost(const std::string& text, FtpServerAddress& address) {
    address = FtpServerAddress{};
    std::string name;
    std::string portText;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        name = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            portText = rest.substr(1);
            if (portText.empty()) {
                return false;
            }
        }
        bracketed = true;
    } else if (text.find(':') != text.rfind(':')) {
        // Several colons without brackets: an IPv6 address alone.
        name = text;
        bracketed = true;
    } else {
        const size_t colon = text.find(':');
        name = text.substr(0, colon);
        if (colon != std::string::npos) {
            portText = text.substr(colon + 1);
            if (portText.empty()) {
                return false;
            }
        }
    }
    if (name.empty()) {
        return false;
    }
    if (bracketed) {
        in6_addr v6{};
        if (inet_pton(AF_INET6, name.c_str(), &v6) != 1) {
            return false;
        }
    } else {
        // Only what a host name or an IPv4 address is made of, so that nothing
        // in the setting can change what the URL built from it means.
        for (unsigned char c : name) {
            if (!IsHostNameChar(c)) {
                return false;
            }
        }
    }
    long port = 21;
    if (!portText.empty() && !ParsePort(portText, port)) {
        return false;
    }
    address.hostName = name;
    address.hostForUrl = bracketed ? "[" + name + "]" : name;
    address.port = port;
    return true;
}

bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath) {
    return EnvoyerFichierFtp(host, user, password, directory, remoteName, localPath,
                             TransferLimits{});
}

bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath,
                       const TransferLimits& limits) {
    // Everything is checked before a byte is sent.
    for (const std::string* text : {&host, &user, &password, &directory, &remoteName, &localPath}) {
        if (!IsSafeCommandText(*text)) {
            return false;
        }
    }
    FtpServerAddress server;
    if (!ParseFtpHost(host, server) || IsReservedInvalidHost(server.hostName)) {
        return false;
    }
    // An empty directory cannot be changed to; the store would land elsewhere.
    if (directory.empty() || remoteName.empty()) {
        return false;
    }
    // The local file is opened first: when it cannot be read there is nothing
    // to store, and the server is not contacted at all.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
    if (!file) {
        return false;
    }
    // The URL carries the server and the file name only; user and password go
    // through their own options and never appear in a URL.
    const std::string url = "ftp://" + server.hostForUrl + ":" + std::to_string(server.port) + "/" +
                            PercentEncode(remoteName);
    // One CWD with the directory exactly as configured, before the store;
    // libcurl itself changes no directory (NOCWD) and never makes one. A failing
    // CWD fails the transfer before anything is stored.
    CurlSlist quote(curl_slist_append(nullptr, ("CWD " + directory).c_str()));
    if (!quote) {
        return false;
    }

    EnsureCurlInitialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return false;
    }
    CURL* h = easy.get();
    TextUpload upload{file.get(), false};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, quote.get());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    // Text mode, type A.
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 1L);
    // Active mode: the server connects back to the address of our control
    // connection. PORT for IPv4 (every server knows it); libcurl still uses
    // EPRT over IPv6, where PORT cannot work.
    curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, limits.connectTimeoutMs);
    // A direct connection whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    ApplyTimeBounds(h, limits);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stallSeconds);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadAsText);
    curl_easy_setopt(h, CURLOPT_READDATA, &upload);

    // CURLE_OK only once the server has confirmed the store (226 or 250).
    const bool stored = PerformTransfer(h) == CURLE_OK;
    // The connection (with its QUIT) goes with the handle, before the file.
    easy.reset();
    return stored;
}
