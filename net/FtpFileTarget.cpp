// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/FtpFileTarget.h"

#include "base/Catalogue.h"
#include "net/TransferCause.h"
#include "net/UploadTarget.h"

namespace {

// A value of the settings as a --check line shows it: whole, escaped.
std::string Whole(const std::string& text) {
    return EscapeVisible(text, text.size());
}

}  // namespace

std::string FtpFileTarget::kind() const {
    UploadTarget target;
    std::string cause;
    return ParseUploadTarget(account_.host, target, cause) ? UploadKindName(target.kind) : "FTP";
}

std::string FtpFileTarget::name() const {
    UploadTarget target;
    std::string cause;
    // A Domain Name that cannot be read may hold anything, a password too.
    return ParseUploadTarget(account_.host, target, cause) ? Whole(target.hostName) : std::string();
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

std::string FtpFileTarget::checkStep() const {
    return Tr("FTP login and directory");
}

std::string FtpFileTarget::checkPassed(const UploadResult& result) const {
    // The listing came over the data connection an upload uses.
    return TrArgs("logged in to %1 as %2, changed to %3 and listed it",
                  {Whole(account_.host), Whole(account_.user), Whole(account_.directory)}) +
           (result.notice.empty() ? std::string() : TrArgs("; note: %1", {TrCause(result.notice)}));
}
