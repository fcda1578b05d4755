// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "net/NetLimits.h"
#include "ports/TransferTypes.h"

inline TransferLimits Limits(long connectTimeoutMs, long stallSeconds, long capMs) {
    TransferLimits limits;
    limits.connectTimeoutMs = connectTimeoutMs;
    limits.stallSeconds = stallSeconds;
    limits.capMs = capMs;
    return limits;
}

// Short bounds for peers that hang: a test waits about a second, not a minute.
inline TransferLimits ShortLimits() {
    return Limits(1000, 1, 1500);
}

// Bounds far longer than any wait of a test: only an abort ends a held-up
// transfer.
inline TransferLimits LongLimits() {
    return Limits(120000, 120, 120000);
}

// Upper bound of any transfer under ShortLimits, with room for a slow machine.
inline constexpr auto kShortBound = std::chrono::milliseconds(4000);

// An upload of local's IP_Actu.php to host, into directory, logged in as user.
inline UploadRequest AddressUpload(const std::string& host, const std::string& user,
                                   const std::string& password, const std::string& directory,
                                   const TempDir& local) {
    UploadRequest r;
    r.host = host;
    r.user = user;
    r.password = password;
    r.directory = directory;
    r.remoteName = "IP_Actu.php";
    r.localPath = local.file("IP_Actu.php");
    return r;
}

// Whether an upload of localPath into directory as remoteName stored the whole
// file: the yes or no the console turns into its status.
inline bool UploadStored(const std::string& host, const std::string& user,
                         const std::string& password, const std::string& directory,
                         const std::string& remoteName, const std::string& localPath,
                         const TransferLimits& limits = TransferLimits{}) {
    UploadRequest r;
    r.host = host;
    r.user = user;
    r.password = password;
    r.directory = directory;
    r.remoteName = remoteName;
    r.localPath = localPath;
    return EnvoyerFichierFtp(r, limits).ok;
}

// Runs fn and returns how long it took.
template <typename Fn>
std::chrono::milliseconds Elapsed(Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// Sets or clears environment variables for one test, and puts them back.
class ScopedEnvironment {
  public:
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // No proxy of the machine's environment gets between a test and its servers.
    void clearProxies() {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
              "no_proxy", "NO_PROXY", "ftp_proxy", "FTP_PROXY"}) {
            set(name, std::nullopt);
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A throwaway certificate for 127.0.0.1 that nobody vouches for, and its key.
struct SelfSignedCertificate {
    TempDir dir;
    std::string certificate = dir.file("cert.pem");
    std::string key = dir.file("key.pem");
    bool made = false;
    SelfSignedCertificate() {
        const std::string make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
            "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
            " -keyout '" +
            key + "' -out '" + certificate + "' >/dev/null 2>&1";
        made = std::system(make.c_str()) == 0;
    }
};
