#pragma once

#include <string>

#include "ports/InternetPort.h"
#include "ports/TransferWorker.h"
#include "ports/UploadPort.h"

// The real transfers, on libcurl, one at a time: each done runs before the
// call that started it returns.
class CurlInternet : public InternetPort, public UploadPort, public TransferWorker {
  public:
    void startFetch(const std::string& url, IpFamily family, FetchDone done) override;
    void startUpload(const UploadRequest& request, UploadDone done) override;
    void startLoginCheck(const UploadRequest& request, UploadDone done) override;
    void startTransfer(Work work, Done done) override;
    void abortAll() override;
};
