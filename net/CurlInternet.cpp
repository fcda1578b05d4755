#include <utility>

#include "net/InternetPort.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"

void CurlInternet::startFetch(const std::string& url, FetchDone done) {
    done(FetchCheckPage(url));
}

void CurlInternet::startUpload(const UploadRequest& request, UploadDone done) {
    UploadResult result;
    result.ok = EnvoyerFichierFtp(request.host, request.user, request.password, request.directory,
                                  request.remoteName, request.localPath);
    if (!result.ok) {
        result.cause = "the upload of " + request.remoteName + " to " + request.host + " failed";
    }
    done(std::move(result));
}

void CurlInternet::startLoginCheck(const UploadRequest&, UploadDone done) {
    done(UploadResult{false, "log-in check not available"});
}

void CurlInternet::abortAll() {
    // Every transfer has ended before its call returned: nothing runs.
}
