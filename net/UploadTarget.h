// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Where an upload goes, read from the "Domain Name" setting in the forms desktop
// FTP clients take:
//   host, host:port, ftp://host[:port]   plain FTP (port 21)
//   ftpes://host[:port]                  FTP with explicit TLS, AUTH TLS (port 21)
//   ftps://host[:port]                   FTP with implicit TLS (port 990)
//   sftp://host[:port]                   SFTP over SSH (port 22)
// An IPv6 address goes in brackets, "[v6]" or "[v6]:port", in every form.

enum class UploadKind { Ftp, FtpExplicitTls, FtpImplicitTls, Sftp };

struct UploadTarget {
    UploadKind kind = UploadKind::Ftp;
    std::string hostName;    // without brackets
    std::string hostForUrl;  // brackets kept around an IPv6 address
    long port = 21;
};

// Reads text into target. False with a one-line cause (what is wrong and what
// to write instead) for an unknown scheme, a path, a user part, a bad port or
// a malformed host; target is then left default.
bool ParseUploadTarget(const std::string& text, UploadTarget& target, std::string& cause);

// The name of a kind in causes: "FTP", "FTP over TLS", "SFTP".
const char* UploadKindName(UploadKind kind);

// True for the kinds that go over TLS.
inline bool IsTlsKind(UploadKind kind) {
    return kind == UploadKind::FtpExplicitTls || kind == UploadKind::FtpImplicitTls;
}
