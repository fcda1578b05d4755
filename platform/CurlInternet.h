// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ports/InternetPort.h"
#include "ports/TransferWorker.h"
#include "ports/UploadPort.h"

// The real transfers on libcurl, under the program's bounds (net/NetLimits.h),
// each blocking its thread to the end. With [FTP] Keyring=Vrai the password is
// looked up in the keyring on that thread right before the log-in, and wiped
// after it.
FetchResult CurlFetch(const std::string& url, IpFamily family);
UploadResult CurlUpload(const UploadRequest& request);
UploadResult CurlLoginCheck(const UploadRequest& request);

// The same as a port, one transfer at a time: each done runs before the call
// that started it returns.
class CurlInternet : public InternetPort, public UploadPort, public TransferWorker {
  public:
    void startFetch(const std::string& url, IpFamily family, FetchDone done) override;
    void startUpload(const UploadRequest& request, UploadDone done) override;
    void startLoginCheck(const UploadRequest& request, UploadDone done) override;
    void startTransfer(Work work, Done done) override;
    void abortAll() override;
};
