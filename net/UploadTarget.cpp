// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/UploadTarget.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/AsciiText.h"
#include "net/TransferCause.h"

namespace {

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

// "name", "name:port", "[v6]", "[v6]:port" or a bare IPv6 address, with
// defaultPort when none is given; false for anything else, address then left
// as it was.
bool ParseHostAndPort(const std::string& text, long defaultPort, UploadTarget& address) {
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
    // inet_pton stops at a NUL: "[::\0x]" would pass with whatever follows it.
    if (name.empty() || name.find('\0') != std::string::npos) {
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
        if (!std::all_of(name.begin(), name.end(),
                         [](unsigned char c) { return IsHostNameChar(c); })) {
            return false;
        }
    }
    long port = defaultPort;
    if (!portText.empty() && !ParsePort(portText, port)) {
        return false;
    }
    address.hostName = name;
    address.hostForUrl = bracketed ? "[" + name + "]" : name;
    address.port = port;
    return true;
}

// The setting as it may be quoted in a one-line cause. What stands before an
// @ may be a user and a password, wherever the @ is: it is left out.
std::string Quoted(const std::string& whole) {
    const size_t at = whole.rfind('@');
    return QuoteVisible(at == std::string::npos ? whole : "...@" + whole.substr(at + 1));
}

struct Scheme {
    const char* prefix;
    UploadKind kind;
    long defaultPort;
};

constexpr Scheme kSchemes[] = {
    {"ftp", UploadKind::Ftp, 21},
    {"ftpes", UploadKind::FtpExplicitTls, 21},
    {"ftps", UploadKind::FtpImplicitTls, 990},
    {"sftp", UploadKind::Sftp, 22},
};

}  // namespace

bool ParseUploadTarget(const std::string& text, UploadTarget& target, std::string& cause) {
    target = UploadTarget{};
    cause.clear();
    UploadKind kind = UploadKind::Ftp;
    long defaultPort = 21;
    std::string hostPart = text;
    const size_t separator = text.find("://");
    if (separator != std::string::npos) {
        const std::string scheme = AsciiLower(text.substr(0, separator));
        const auto known = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                        [&](const Scheme& s) { return scheme == s.prefix; });
        if (known == std::end(kSchemes)) {
            cause = "the FTP host " + Quoted(text) +
                    " starts with an unknown kind of server; write the server name alone for "
                    "FTP, or put ftp://, ftpes://, ftps:// or sftp:// before it";
            return false;
        }
        kind = known->kind;
        defaultPort = known->defaultPort;
        hostPart = text.substr(separator + 3);
        // A single closing slash, as copied from a browser, names no path.
        if (!hostPart.empty() && hostPart.back() == '/') {
            hostPart.pop_back();
        }
    }
    if (hostPart.empty()) {
        cause = "the FTP host is empty; write the name of the FTP server";
        return false;
    }
    // What stands before an @ may be a password: it is not repeated in the cause.
    if (hostPart.find('@') != std::string::npos) {
        cause =
            "the FTP host holds a user name or password before an @; write only the "
            "server there, and the rest in Login and Password";
        return false;
    }
    UploadTarget address;
    if (!ParseHostAndPort(hostPart, defaultPort, address)) {
        cause = "the FTP host " + Quoted(text) +
                " is not a server name with an optional port; write it as host, host:port, "
                "[IPv6]:port, or one of them after ftp://, ftpes://, ftps:// or sftp:// (no "
                "user, path or blank)";
        return false;
    }
    target = address;
    target.kind = kind;
    return true;
}

const char* UploadKindName(UploadKind kind) {
    switch (kind) {
        case UploadKind::Ftp:
            return "FTP";
        case UploadKind::FtpExplicitTls:
        case UploadKind::FtpImplicitTls:
            return "FTP over TLS";
        case UploadKind::Sftp:
            return "SFTP";
    }
    return "FTP";
}
