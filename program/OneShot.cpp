// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/OneShot.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/RunOnChange.h"
#include "app/ServiceModes.h"
#include "app/Startup.h"
#include "app/StateFile.h"
#include "app/StopSignals.h"
#include "base/Catalogue.h"
#include "base/TextOut.h"
#include "config/InstanceLock.h"
#include "net/TransferAbort.h"
#include "platform/CurlInternet.h"

namespace {

// libcurl's transfers; once the switch is thrown, no answer reaches the
// console any more, as with the threaded port's abortAll.
class AbortableCurl : public InternetPort, public UploadPort, public TransferWorker {
  public:
    explicit AbortableCurl(const TransferAbort& abort) : abort_(abort) {}
    void startFetch(const std::string& url, IpFamily family, FetchDone done) override {
        curl_.startFetch(url, family, [this, done](FetchResult r) { deliver(done, std::move(r)); });
    }
    void startUpload(const UploadRequest& request, UploadDone done) override {
        curl_.startUpload(request, [this, done](UploadResult r) { deliver(done, std::move(r)); });
    }
    void startLoginCheck(const UploadRequest& request, UploadDone done) override {
        curl_.startLoginCheck(request,
                              [this, done](UploadResult r) { deliver(done, std::move(r)); });
    }
    void startTransfer(Work work, Done done) override {
        curl_.startTransfer(std::move(work),
                            [this, done](UploadResult r) { deliver(done, std::move(r)); });
    }
    void abortAll() override {}
    // This thread is the worker already: the query blocks here, under the
    // switch a stop throws.
    void startQuery(Query query, QueryDone done) override { deliver(done, query()); }

  private:
    template <typename Done, typename Result>
    void deliver(const Done& done, Result result) {
        if (!abort_.aborted()) {
            done(std::move(result));
        }
    }
    const TransferAbort& abort_;
    CurlInternet curl_;
};

// How long a stopped run waits for its worker before it leaves without it.
constexpr int kStopGraceMs = 400;

// Takes the program directory's lock for --once, waiting a bounded time for
// another run that publishes there. The exit status when the run must end
// (a stop, or the lock still taken), else nothing. A lock that is not the
// directory's own is said with verbose only: cron mails every line.
std::optional<int> TakeLock(InstanceLock& lock, const ProgramLocation& where, bool verbose) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kOnceLockWaitSeconds);
    bool said = false;
    for (;;) {
        switch (lock.tryLock()) {
            case InstanceLock::State::Held:
                if (verbose && !lock.fallbackNote().empty()) {
                    TextOut(stderr) << "quorvel: " << lock.fallbackNote() << kEndLine;
                }
                return std::nullopt;
            case InstanceLock::State::Unavailable:
                TextOut(stderr) << "quorvel: "
                                << TrArgs("%1; another run in the same directory is not detected",
                                          {lock.problem()})
                                << kEndLine;
                return std::nullopt;
            case InstanceLock::State::Busy:
                break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            TextOut(stderr) << "quorvel: "
                            << TrArgs(
                                   "another Quorvel still publishes from %1 after %2 s; this check "
                                   "was not made (exit status %3)",
                                   {where.directory, std::to_string(kOnceLockWaitSeconds),
                                    std::to_string(kAnotherRunPublishes)})
                            << kEndLine;
            return kAnotherRunPublishes;
        }
        if (!said) {
            said = true;
            TextOut(stderr) << "quorvel: "
                            << TrArgs(
                                   "another Quorvel publishes from %1; waiting up to %2 s for it",
                                   {where.directory, std::to_string(kOnceLockWaitSeconds)})
                            << kEndLine;
        }
        pollfd stop{StopSignalFd(), POLLIN, 0};
        const int wait = static_cast<int>(std::min<long long>(left.count(), 100));
        if (::poll(&stop, StopSignalFd() >= 0 ? 1 : 0, wait) > 0) {
            if (const int signal = DrainStopSignals(); signal != 0) {
                return 128 + signal;
            }
        }
    }
}

int Work(RunMode mode, bool verbose, const ProgramLocation& where, const TransferAbort& abort) {
    auto internet = std::make_unique<AbortableCurl>(abort);
    int status = 1;
    if (mode == RunMode::Check) {
        RunSelfCheck(
            where, *internet, *internet,
            [](const std::string& line) { TextOut(stdout) << line << kEndLine; },
            [&status](bool allPassed) { status = allPassed ? 0 : 1; }, MakeAddressSource,
            internet.get());
        return status;
    }
    NoWindow window;
    NoSecondaryWindows windows;
    StandardPorts ports;
    ports.useTransfers(std::move(internet));
    // The program to run on a change runs on a loop of this thread's own,
    // which waits for it (bounded) once the check has ended.
    EventLoop changes;
    StateRecorder recorder("once");
    ChangeProgram changeProgram(changes, where.directory);
    FormConsole console(where, ports.console(&window, &windows));
    CopyLogToStream(console, stderr, verbose);
    if (std::optional<int> refused = RefuseUnusableSettings(console, stderr)) {
        return *refused;
    }
    recorder.attach(console);
    RunProgramOnChange(console, recorder, changeProgram);
    RunOnce(console, [&status](int s) { status = s; });
    if (changeProgram.busy() && changes.ok()) {
        changeProgram.idle = [&changes] { changes.quit(0); };
        changes.run();
    }
    return status;
}

}  // namespace

int RunStoppable(const std::function<int(const TransferAbort& abort)>& work) {
    EventLoop loop;
    if (!loop.ok()) {
        // Without a way to wait for both, the work runs here, unstoppable but bounded.
        TransferAbort never;
        return work(never);
    }
    TransferAbort abort;
    int status = 1;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        TransferAbortScope scope(abort);
        status = work(abort);
        ended = true;
        loop.post([&loop] { loop.quit(0); });
    });
    int stopped = 0;
    RouteStopSignals(loop, [&](int signal) {
        if (stopped != 0) {
            return;
        }
        stopped = signal;
        abort.abort();
        // The worker gets a short while to leave its transfer; one held where
        // the abort switch cannot reach (a library reading a file, a TLS or
        // SSH handshake's arithmetic) does not hold the exit.
        loop.after(EventLoop::Milliseconds(kStopGraceMs), [&loop] { loop.quit(0); });
    });
    loop.run();
    if (stopped != 0 && !ended) {
        // Every file is written whole or not at all (a temp file renamed), so
        // leaving now loses nothing; the worker's stack and the locals it
        // uses stay in place until the process is gone.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(128 + stopped);
    }
    worker.join();
    return stopped != 0 ? 128 + stopped : status;
}

int RunOneShot(RunMode mode, bool verbose) {
    const ProgramLocation where = PlaceFiles(stderr);
    // Two runs publishing into one directory would take each other's pending
    // upload; --check publishes nothing and needs no lock.
    InstanceLock lock(where.directory);
    if (mode == RunMode::Once) {
        if (std::optional<int> status = TakeLock(lock, where, verbose)) {
            return *status;
        }
    }
    return RunStoppable([mode, verbose, &where](const TransferAbort& abort) {
        return Work(mode, verbose, where, abort);
    });
}
