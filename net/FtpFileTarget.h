// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "ports/PublicationTarget.h"
#include "ports/TransferTypes.h"
#include "ports/UploadPort.h"

// The FTP file target's id.
inline constexpr const char* kFtpFileTargetId = "ftp";

// The upload of one publication to account's server.
UploadRequest FtpUploadRequest(const UploadRequest& account, const AddressToPublish& what);

// The FTP file: the address file uploaded by plain FTP, FTP over TLS or SFTP,
// as the [FTP] settings say (net/ModuleFtp.h), through the upload port. Its
// log-in check is the one of Test and --check.
class FtpFileTarget : public PublicationTarget {
  public:
    // account: the server, log-in and options (LoginRequest of the [FTP]
    // settings); its remote and local file are each publication's.
    FtpFileTarget(UploadRequest account, UploadPort& uploads)
        : account_(std::move(account)), uploads_(uploads) {}

    std::string id() const override { return kFtpFileTargetId; }
    std::string kind() const override;
    // The server, as Domain Name names it without its scheme and port.
    std::string name() const override;
    void publish(const AddressToPublish& what, Done done) override;
    bool checks() const override { return true; }
    void check(Done done) override;
    std::string checkStep() const override;
    std::string checkPassed(const UploadResult& result) const override;

  private:
    UploadRequest account_;
    UploadPort& uploads_;
};
