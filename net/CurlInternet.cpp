#include <utility>

#include "net/CurlTransfers.h"
#include "net/InternetPort.h"
#include "net/Upload.h"
#include "net/detectIPphp.h"

void CurlInternet::startFetch(const std::string& url, IpFamily family, FetchDone done) {
    done(FetchCheckPage(url, TransferLimits{}, family));
}

void CurlInternet::startUpload(const UploadRequest& request, UploadDone done) {
    done(UploadFile(request, TransferLimits{}));
}

void CurlInternet::startLoginCheck(const UploadRequest& request, UploadDone done) {
    done(CheckLogin(request, TransferLimits{}));
}

void CurlInternet::abortAll() {
    // Every transfer has ended before its call returned: nothing runs.
}
