// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/EventLoop.h"
#include "ports/InternetPort.h"
#include "ports/TransferWorker.h"
#include "ports/UploadPort.h"

// The blocking transfers of net/, as the worker threads run them. Each one
// goes through PerformTransfer, so the abort switch of its thread ends it.
struct BlockingTransfers {
    std::function<FetchResult(const std::string& url, IpFamily family)> fetch;
    std::function<UploadResult(const UploadRequest& request)> upload;
    std::function<UploadResult(const UploadRequest& request)> loginCheck;
};

// The libcurl transfers under the program's bounds: CurlFetch, CurlUpload and
// CurlLoginCheck of platform/CurlInternet.h, called directly.
BlockingTransfers CurlBlockingTransfers();

// The internet port of the program, in plain C++ (with the upload port and the
// publication targets' worker): every transfer runs on a
// worker thread of its own, and its done callback runs later on the thread
// that runs the event loop (posted with EventLoop::post). The loop therefore
// keeps turning while a peer hangs, and abortAll() ends every running
// transfer at once: their callbacks never run.
//
// Every call, and the destructor, belongs to the loop's thread; the loop
// outlives this object.
class ThreadedInternet : public InternetPort, public UploadPort, public TransferWorker {
  public:
    ThreadedInternet(EventLoop& loop, BlockingTransfers transfers);
    // Aborts what still runs and lets the workers go, never waiting long on
    // one that a peer holds up.
    ~ThreadedInternet() override;
    ThreadedInternet(const ThreadedInternet&) = delete;
    ThreadedInternet& operator=(const ThreadedInternet&) = delete;

    void startFetch(const std::string& url, IpFamily family, FetchDone done) override;
    // The answer is judged on the fetch's worker, which goes on there into
    // the upload it calls for: the upload does not wait for the loop's thread
    // (busy loading the window library at the desktop's start).
    void startJudgedFetch(const std::string& url, IpFamily family, FetchJudge judge,
                          FetchDone done) override;
    void startUpload(const UploadRequest& request, UploadDone done) override;
    void startLoginCheck(const UploadRequest& request, UploadDone done) override;
    void startTransfer(Work work, Done done) override;
    void abortAll() override;
    // On a worker of its own, as a transfer: abortAll ends it too.
    void startQuery(Query query, QueryDone done) override;

    // Transfers started whose callbacks are still to run.
    int running() const { return static_cast<int>(jobs_.size()); }

  private:
    struct Job;
    template <typename Result, typename Callback>
    void start(std::function<Result()> work, Callback done);
    template <typename Result>
    void complete(const std::shared_ptr<Job>& job, Result result);
    void reap(const std::shared_ptr<Job>& job);
    std::shared_ptr<Job> newJob();
    // From a worker: work to run on the loop's thread, unless the owner has
    // let go. last: the worker ends after it.
    static void post(Job& job, bool last, std::function<void()> work);
    // A judged fetch's result; its worker may have gone on into an upload.
    void offer(const std::shared_ptr<Job>& job, FetchResult result);
    // Aborts job and leaves its worker to end.
    void throwOff(const std::shared_ptr<Job>& job);

    // While a judged fetch's done runs: the job whose worker went on into an
    // upload, for a startUpload of the same request.
    std::shared_ptr<Job> offered_;

    EventLoop& loop_;
    BlockingTransfers transfers_;
    std::vector<std::shared_ptr<Job>> jobs_;     // running, callback due
    std::vector<std::shared_ptr<Job>> aborted_;  // thrown off, worker still ending
    // Expires with this object: work posted by a worker that finished just
    // before the destructor ran finds it gone and does nothing.
    std::shared_ptr<ThreadedInternet*> self_;
};
