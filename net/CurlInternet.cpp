#include "net/CurlInternet.h"

#include "net/Keyring.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"

void CurlInternet::startFetch(const std::string& url, IpFamily family, FetchDone done) {
    done(FetchCheckPage(url, TransferLimits{}, family));
}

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

void CurlInternet::startUpload(const UploadRequest& request, UploadDone done) {
    done(WithPassword(request, EnvoyerFichierFtp));
}

void CurlInternet::startLoginCheck(const UploadRequest& request, UploadDone done) {
    done(WithPassword(request, CheckLogin));
}

void CurlInternet::startTransfer(Work work, Done done) {
    done(work());
}

void CurlInternet::abortAll() {
    // Every transfer has ended before its call returned: nothing runs.
}
