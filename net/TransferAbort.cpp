// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/TransferAbort.h"

namespace {

thread_local TransferAbort* currentAbort = nullptr;

}  // namespace

void TransferAbort::abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    if (multi_ != nullptr) {
        // Wakes the poll of PerformTransfer, which then sees the switch.
        curl_multi_wakeup(multi_);
    }
}

bool TransferAbort::aborted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborted_;
}

bool TransferAbort::attach(CURLM* multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (aborted_) {
        return false;
    }
    multi_ = multi;
    return true;
}

void TransferAbort::detach() {
    // Under the lock, so that abort() never wakes a multi handle being freed.
    std::lock_guard<std::mutex> lock(mutex_);
    multi_ = nullptr;
}

TransferAbortScope::TransferAbortScope(TransferAbort& abort) : previous_(currentAbort) {
    currentAbort = &abort;
}

TransferAbortScope::~TransferAbortScope() {
    currentAbort = previous_;
}

TransferAbort* TransferAbortScope::current() {
    return currentAbort;
}
