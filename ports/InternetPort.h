#pragma once

#include <functional>
#include <string>

#include "ports/TransferTypes.h"

// The transfers the console needs. Each call starts one transfer; its result
// comes back through done.
class InternetPort {
  public:
    using FetchDone = std::function<void(FetchResult)>;
    using UploadDone = std::function<void(UploadResult)>;
    virtual ~InternetPort() = default;
    // done runs exactly once: later from the event loop, or before the call
    // returns in a synchronous implementation (the console handles both).
    // The fetch connects over family only (CURLOPT_IPRESOLVE).
    virtual void startFetch(const std::string& url, IpFamily family, FetchDone done) = 0;
    virtual void startUpload(const UploadRequest& request, UploadDone done) = 0;
    // Logs in and changes to the directory without storing anything.
    virtual void startLoginCheck(const UploadRequest& request, UploadDone done) = 0;
    // Aborts every running transfer; their done callbacks are never called.
    virtual void abortAll() = 0;
};
