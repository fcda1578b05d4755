// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "ports/TransferTypes.h"

// The file upload's transfers (plain FTP, FTP over TLS, SFTP), as the FTP file
// target runs them. Each call starts one transfer; its result comes back
// through done, exactly once, later from the event loop or before the call
// returns in a synchronous implementation.
class UploadPort {
  public:
    using UploadDone = std::function<void(UploadResult)>;
    virtual ~UploadPort() = default;
    virtual void startUpload(const UploadRequest& request, UploadDone done) = 0;
    // Logs in and changes to the directory without storing anything.
    virtual void startLoginCheck(const UploadRequest& request, UploadDone done) = 0;
    // Aborts every running transfer; their done callbacks are never called.
    virtual void abortAll() = 0;
};
