// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "ports/TransferTypes.h"

// Where a publication target runs a blocking transfer of its own (an HTTP
// update, a DNS update): where the internet port runs its fetches, on a
// worker under the abort switch, so a peer that hangs holds up nothing and a
// stop ends it. work runs every transfer through PerformTransfer
// (net/CurlSupport.h) or watches TransferAbort itself; done runs exactly
// once on the loop's thread, or before the call returns in a synchronous
// implementation.
class TransferWorker {
  public:
    using Work = std::function<UploadResult()>;
    using Done = std::function<void(UploadResult)>;
    virtual ~TransferWorker() = default;
    virtual void startTransfer(Work work, Done done) = 0;
    // Aborts every running transfer; their done callbacks are never called.
    virtual void abortAll() = 0;
};
