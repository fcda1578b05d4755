// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

// Runs blocking work (a keyring call) on a thread of its own and hands its
// result to done on the thread of context, from the event loop; the GUI never
// waits for it. Once the OffThread is gone, results still to come are
// dropped, and a work that never ends holds up nothing (its thread is left to
// end with the process).
class OffThread {
  public:
    explicit OffThread(QObject* context) : shared_(std::make_shared<Shared>()) {
        shared_->context = context;
    }
    ~OffThread() {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->context = nullptr;
    }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done) {
        auto shared = shared_;
        auto finish = [shared, done](Result result) {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->context != nullptr) {
                QMetaObject::invokeMethod(
                    shared->context,
                    [done, result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            }
        };
        try {
            std::thread([work = std::move(work), finish] { finish(work()); }).detach();
        } catch (const std::system_error&) {
            finish(Result{});  // no thread: the default result, which says it failed
        }
    }

  private:
    struct Shared {
        std::mutex mutex;
        QObject* context = nullptr;  // under mutex
    };
    std::shared_ptr<Shared> shared_;
};
