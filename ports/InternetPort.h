#pragma once

#include <functional>
#include <string>

#include "net/TransferTypes.h"

// The check page's fetch. Each call starts one fetch; its result comes back
// through done. Publishing goes through the targets (ports/PublicationTarget.h).
class InternetPort {
  public:
    using FetchDone = std::function<void(FetchResult)>;
    virtual ~InternetPort() = default;
    // done runs exactly once: later from the event loop, or before the call
    // returns in a synchronous implementation (the console handles both).
    // The fetch connects over family only (CURLOPT_IPRESOLVE).
    virtual void startFetch(const std::string& url, IpFamily family, FetchDone done) = 0;
    // Aborts every running transfer; their done callbacks are never called.
    virtual void abortAll() = 0;
};
