// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ThreadedInternet.h"

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "net/TransferAbort.h"
#include "platform/CurlInternet.h"

// One transfer on its worker thread. The worker only reads its inputs, runs
// the blocking call and posts the result; the callbacks stay on the loop's
// thread, where they are called, moved out or dropped.
struct ThreadedInternet::Job {
    TransferAbort abort;
    std::thread thread;
    FetchDone fetchDone;    // loop thread only
    UploadDone uploadDone;  // loop thread only
    QueryDone queryDone;    // loop thread only
    // The upload a judged fetch's worker goes on into: set by the worker
    // before it posts the fetch's result, only read after.
    std::optional<UploadRequest> ahead;

    std::mutex mutex;
    std::condition_variable ended;
    EventLoop* loop = nullptr;  // under mutex; null once the owner has let go
    bool finished = false;      // under mutex
};

namespace {

// What a worker reports when its call throws (memory, a thread resource).
template <typename Result>
Result Failure(const char* cause) {
    if constexpr (std::is_same_v<Result, std::any>) {
        static_cast<void>(cause);
        return {};  // empty: the work's done says it could not run
    } else {
        Result result;
        result.ok = false;
        result.cause = cause;
        return result;
    }
}

// How long the owner's destructor waits for aborted workers to end.
constexpr auto kWorkerEndWait = std::chrono::milliseconds(300);

}  // namespace

BlockingTransfers CurlBlockingTransfers() {
    return BlockingTransfers{CurlFetch, CurlUpload, CurlLoginCheck};
}

ThreadedInternet::ThreadedInternet(EventLoop& loop, BlockingTransfers transfers)
    : loop_(loop),
      transfers_(std::move(transfers)),
      self_(std::make_shared<ThreadedInternet*>(this)) {}

ThreadedInternet::~ThreadedInternet() {
    abortAll();
    self_.reset();
    // No worker reaches this object any more; the ones that end in time are
    // joined, a worker stuck in a peer's farewell (an FTP QUIT after a store)
    // is left to end on its own rather than hold up the exit.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerEndWait;
    for (const auto& job : aborted_) {
        std::unique_lock<std::mutex> lock(job->mutex);
        job->loop = nullptr;
        const bool finished = job->ended.wait_until(lock, deadline, [&] { return job->finished; });
        lock.unlock();
        if (finished) {
            job->thread.join();
        } else {
            job->thread.detach();
        }
    }
}

void ThreadedInternet::startFetch(const std::string& url, IpFamily family, FetchDone done) {
    auto fetch = transfers_.fetch;
    start<FetchResult>([fetch, url, family] { return fetch(url, family); }, std::move(done));
}

void ThreadedInternet::startUpload(const UploadRequest& request, UploadDone done) {
    if (offered_ && *offered_->ahead == request) {
        // The fetch's worker runs this very upload already.
        offered_->uploadDone = std::move(done);
        offered_.reset();
        return;
    }
    auto upload = transfers_.upload;
    start<UploadResult>([upload, request] { return upload(request); }, std::move(done));
}

void ThreadedInternet::startLoginCheck(const UploadRequest& request, UploadDone done) {
    auto check = transfers_.loginCheck;
    start<UploadResult>([check, request] { return check(request); }, std::move(done));
}

void ThreadedInternet::startTransfer(Work work, Done done) {
    start<UploadResult>(std::move(work), std::move(done));
}

void ThreadedInternet::startQuery(Query query, QueryDone done) {
    start<std::any>(std::move(query), std::move(done));
}

void ThreadedInternet::abortAll() {
    offered_.reset();
    for (auto& job : jobs_) {
        job->abort.abort();
        job->fetchDone = nullptr;
        job->uploadDone = nullptr;
        job->queryDone = nullptr;
        aborted_.push_back(std::move(job));
    }
    jobs_.clear();
}

std::shared_ptr<ThreadedInternet::Job> ThreadedInternet::newJob() {
    auto job = std::make_shared<Job>();
    job->loop = &loop_;
    jobs_.push_back(job);
    return job;
}

void ThreadedInternet::post(Job& job, bool last, std::function<void()> work) {
    std::lock_guard<std::mutex> lock(job.mutex);
    if (last) {
        job.finished = true;
        job.ended.notify_all();
    }
    if (job.loop != nullptr) {
        job.loop->post(std::move(work));
    }
}

template <typename Result, typename Callback>
void ThreadedInternet::start(std::function<Result()> work, Callback done) {
    auto job = newJob();
    if constexpr (std::is_same_v<Result, FetchResult>) {
        job->fetchDone = std::move(done);
    } else if constexpr (std::is_same_v<Result, std::any>) {
        job->queryDone = std::move(done);
    } else {
        job->uploadDone = std::move(done);
    }
    std::weak_ptr<ThreadedInternet*> owner = self_;
    try {
        job->thread = std::thread([job, owner, work = std::move(work)] {
            Result result;
            try {
                TransferAbortScope scope(job->abort);
                result = work();
            } catch (const std::exception&) {
                result = Failure<Result>("the transfer could not run (out of memory?)");
            }
            post(*job, true, [owner, job, result = std::move(result)]() mutable {
                if (auto alive = owner.lock()) {
                    (*alive)->complete(job, std::move(result));
                }
            });
        });
    } catch (const std::system_error&) {
        // No thread to run it: the transfer fails, later, as any other would.
        job->finished = true;
        loop_.post([owner, job] {
            if (auto alive = owner.lock()) {
                (*alive)->complete(job,
                                   Failure<Result>("no thread could be started for the transfer"));
            }
        });
    }
}

void ThreadedInternet::startJudgedFetch(const std::string& url, IpFamily family, FetchJudge judge,
                                        FetchDone done) {
    auto job = newJob();
    job->fetchDone = std::move(done);
    std::weak_ptr<ThreadedInternet*> owner = self_;
    auto work = [job, owner, fetch = transfers_.fetch, upload = transfers_.upload, url, family,
                 judge = std::move(judge)] {
        FetchResult fetched;
        try {
            TransferAbortScope scope(job->abort);
            fetched = judge.answer(fetch(url, family));
            if (judge.uploadFor && !job->abort.aborted()) {
                job->ahead = judge.uploadFor(fetched);
            }
        } catch (const std::exception&) {
            fetched = Failure<FetchResult>("the transfer could not run (out of memory?)");
            job->ahead.reset();
        }
        const bool uploads = job->ahead.has_value();
        post(*job, !uploads, [owner, job, fetched = std::move(fetched)]() mutable {
            if (auto alive = owner.lock()) {
                (*alive)->offer(job, std::move(fetched));
            }
        });
        if (!uploads) {
            return;
        }
        UploadResult uploaded;
        try {
            TransferAbortScope scope(job->abort);
            uploaded = upload(*job->ahead);
        } catch (const std::exception&) {
            uploaded = Failure<UploadResult>("the transfer could not run (out of memory?)");
        }
        post(*job, true, [owner, job, uploaded = std::move(uploaded)]() mutable {
            if (auto alive = owner.lock()) {
                (*alive)->complete(job, std::move(uploaded));
            }
        });
    };
    try {
        job->thread = std::thread(std::move(work));
    } catch (const std::system_error&) {
        job->finished = true;
        loop_.post([owner, job] {
            if (auto alive = owner.lock()) {
                (*alive)->complete(
                    job, Failure<FetchResult>("no thread could be started for the transfer"));
            }
        });
    }
}

void ThreadedInternet::offer(const std::shared_ptr<Job>& job, FetchResult result) {
    if (!job->ahead) {
        complete(job, std::move(result));  // the fetch was all
        return;
    }
    if (std::find(jobs_.begin(), jobs_.end(), job) == jobs_.end()) {
        return;  // aborted: the upload's end collects the worker
    }
    offered_ = job;
    FetchDone done = std::move(job->fetchDone);
    done(std::move(result));
    if (offered_ == job) {
        // Not taken (the answer was handled otherwise): the upload goes.
        offered_.reset();
        throwOff(job);
    }
}

void ThreadedInternet::throwOff(const std::shared_ptr<Job>& job) {
    const auto live = std::find(jobs_.begin(), jobs_.end(), job);
    if (live == jobs_.end()) {
        return;
    }
    job->abort.abort();
    job->fetchDone = nullptr;
    job->uploadDone = nullptr;
    job->queryDone = nullptr;
    aborted_.push_back(job);
    jobs_.erase(live);
}

template <typename Result>
void ThreadedInternet::complete(const std::shared_ptr<Job>& job, Result result) {
    const auto live = std::find(jobs_.begin(), jobs_.end(), job);
    if (live == jobs_.end()) {
        // Aborted: only the worker is left to collect.
        reap(job);
        return;
    }
    jobs_.erase(live);
    if (job->thread.joinable()) {
        job->thread.join();  // the worker has only its return left
    }
    if constexpr (std::is_same_v<Result, FetchResult>) {
        FetchDone done = std::move(job->fetchDone);
        done(std::move(result));
    } else if constexpr (std::is_same_v<Result, std::any>) {
        QueryDone done = std::move(job->queryDone);
        done(std::move(result));
    } else {
        UploadDone done = std::move(job->uploadDone);
        done(std::move(result));
    }
}

void ThreadedInternet::reap(const std::shared_ptr<Job>& job) {
    const auto at = std::find(aborted_.begin(), aborted_.end(), job);
    if (at != aborted_.end()) {
        aborted_.erase(at);
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}
