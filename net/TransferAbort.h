// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <mutex>

// A switch that ends the transfers running under it at once, from any thread.
// A worker thread puts its transfers under a switch with TransferAbortScope;
// PerformTransfer then waits on a private multi handle that abort() wakes, so
// a transfer stuck on a silent peer ends within milliseconds instead of after
// the time bounds of NetLimits.h.
class TransferAbort {
  public:
    // Ends the transfer running under this switch, and fails every later one
    // before it starts. Safe from any thread, any number of times.
    void abort();
    bool aborted() const;

    // For PerformTransfer: the multi handle abort() has to wake. attach() is
    // false when the switch is already thrown (the transfer must not start).
    bool attach(CURLM* multi);
    void detach();

  private:
    mutable std::mutex mutex_;
    bool aborted_ = false;
    CURLM* multi_ = nullptr;
};

// While it lives, the transfers of the calling thread run under the switch.
class TransferAbortScope {
  public:
    explicit TransferAbortScope(TransferAbort& abort);
    ~TransferAbortScope();
    TransferAbortScope(const TransferAbortScope&) = delete;
    TransferAbortScope& operator=(const TransferAbortScope&) = delete;

    // The switch of the calling thread, or null outside any scope.
    static TransferAbort* current();

  private:
    TransferAbort* previous_;
};
