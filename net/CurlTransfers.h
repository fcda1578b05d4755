#pragma once

#include <string>

#include "net/InternetPort.h"
#include "net/NetLimits.h"

// The two transfers with explicit time bounds. FetchCheckPage(url) and
// EnvoyerFichierFtp(...) run these with the program's bounds of NetLimits.h.

FetchResult FetchCheckPage(const std::string& url, const TransferLimits& limits,
                           IpFamily family = IpFamily::Any);

bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath,
                       const TransferLimits& limits);

// The FTP server of a host setting without a scheme: "name", "name:port",
// "[v6]" or "[v6]:port" (port 21 when none is given); ParseUploadTarget
// (net/UploadTarget.h) reads every form. False for an empty, malformed or out-of-range
// text; hostForUrl then is empty.
struct FtpServerAddress {
    std::string hostForUrl;  // brackets kept around an IPv6 address
    std::string hostName;    // without brackets
    long port = 21;
};
bool ParseFtpHost(const std::string& text, FtpServerAddress& address);
