// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CurlInternet.h"

#include "net/Keyring.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"

namespace {

// The transfer with the password it needs: from the request, or from the
// keyring, in memory only for the log-in.
template <typename Transfer>
UploadResult WithPassword(const UploadRequest& request, Transfer transfer) {
    if (!request.passwordInKeyring) {
        return transfer(request, TransferLimits{});
    }
    SecretText password;
    const KeyringOutcome found =
        LookupKeyringPassword(request.host, request.user, request.keyringUnlock, password);
    if (!found.ok()) {
        return UploadResult{false, found.cause};  // nothing was sent
    }
    UploadRequest withPassword = request;
    withPassword.password.reserve(password.text().size());
    withPassword.password.assign(password.text());
    password.wipe();
    UploadResult result = transfer(withPassword, TransferLimits{});
    WipeText(withPassword.password);
    return result;
}

}  // namespace

FetchResult CurlFetch(const std::string& url, IpFamily family) {
    return FetchCheckPage(url, TransferLimits{}, family);
}

UploadResult CurlUpload(const UploadRequest& request) {
    return WithPassword(request, EnvoyerFichierFtp);
}

UploadResult CurlLoginCheck(const UploadRequest& request) {
    return WithPassword(request, CheckLogin);
}

void CurlInternet::startFetch(const std::string& url, IpFamily family, FetchDone done) {
    done(CurlFetch(url, family));
}

void CurlInternet::startUpload(const UploadRequest& request, UploadDone done) {
    done(CurlUpload(request));
}

void CurlInternet::startLoginCheck(const UploadRequest& request, UploadDone done) {
    done(CurlLoginCheck(request));
}

void CurlInternet::startTransfer(Work work, Done done) {
    done(work());
}

void CurlInternet::abortAll() {
    // Every transfer has ended before its call returned: nothing runs.
}
