// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/FtpFileTarget.h"

#include "net/UploadTarget.h"

std::string FtpFileTarget::kind() const {
    UploadTarget target;
    std::string cause;
    return ParseUploadTarget(account_.host, target, cause) ? UploadKindName(target.kind) : "FTP";
}

UploadRequest FtpUploadRequest(const UploadRequest& account, const AddressToPublish& what) {
    UploadRequest request = account;
    request.remoteName = what.fileName;
    request.localPath = what.localPath;
    return request;
}

void FtpFileTarget::publish(const AddressToPublish& what, Done done) {
    uploads_.startUpload(FtpUploadRequest(account_, what), std::move(done));
}

void FtpFileTarget::check(Done done) {
    uploads_.startLoginCheck(account_, std::move(done));
}
