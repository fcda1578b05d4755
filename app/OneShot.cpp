#include "app/OneShot.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/ServiceModes.h"
#include "app/StopSignals.h"
#include "config/DataPlace.h"
#include "net/TransferAbort.h"

namespace {

// libcurl's transfers; once the switch is thrown, no answer reaches the
// console any more, as with the threaded port's abortAll.
class AbortableCurl : public InternetPort {
  public:
    explicit AbortableCurl(const TransferAbort& abort) : abort_(abort) {}
    using InternetPort::startFetch;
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
    void abortAll() override {}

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

bool WorkerEnded(int endedFd) {
    pollfd end{endedFd, POLLIN, 0};
    return ::poll(&end, 1, 0) == 1;
}

int Work(RunMode mode, bool verbose, const ProgramLocation& where, const TransferAbort& abort) {
    AbortableCurl internet(abort);
    int status = 1;
    if (mode == RunMode::Check) {
        RunSelfCheck(
            where, internet, [](const std::string& line) { std::cout << line << std::endl; },
            [&status](bool allPassed) { status = allPassed ? 0 : 1; });
        return status;
    }
    NoWindow window;
    NoSecondaryWindows windows;
    SystemClock clock;
    FormConsole console(where, ConsolePorts{&window, &windows, nullptr, &internet, &clock});
    CopyLogToStream(console, std::cerr, verbose);
    if (std::optional<int> refused = RefuseUnusableSettings(console, std::cerr)) {
        return *refused;
    }
    RunOnce(console, [&status](int s) { status = s; });
    return status;
}

}  // namespace

int RunStoppable(const std::function<int(const TransferAbort& abort)>& work) {
    int ended[2] = {-1, -1};
    if (::pipe2(ended, O_CLOEXEC) != 0) {
        // Without a way to wait for both, the work runs here, unstoppable but bounded.
        TransferAbort never;
        return work(never);
    }
    TransferAbort abort;
    int status = 1;
    std::thread worker([&] {
        TransferAbortScope scope(abort);
        status = work(abort);
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(ended[1], &byte, 1);
    });
    int stopped = 0;
    pollfd watched[2] = {{ended[0], POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    const nfds_t count = StopSignalFd() >= 0 ? 2 : 1;
    for (;;) {
        // After a stop, the worker gets a short while to leave its transfer;
        // one held where the abort switch cannot reach (a library reading a
        // file, a TLS or SSH handshake's arithmetic) does not hold the exit.
        const int wait = stopped != 0 ? kStopGraceMs : -1;
        const int ready = ::poll(watched, stopped != 0 ? 1 : count, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0 || watched[0].revents != 0) {
            break;
        }
        if (stopped == 0 && count == 2 && watched[1].revents != 0) {
            stopped = DrainStopSignals();
            abort.abort();
        }
    }
    if (stopped != 0 && !WorkerEnded(ended[0])) {
        // Every file is written whole or not at all (a temp file renamed), so
        // leaving now loses nothing; the worker's stack and the locals it
        // uses stay in place until the process is gone.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(128 + stopped);
    }
    worker.join();
    ::close(ended[0]);
    ::close(ended[1]);
    return stopped != 0 ? 128 + stopped : status;
}

int RunOneShot(RunMode mode, bool verbose) {
    std::string placeProblem;
    const ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &placeProblem);
    if (!placeProblem.empty()) {
        std::cerr << "quorvel: " << placeProblem << "; using " << where.directory << "\n";
    }
    return RunStoppable([mode, verbose, &where](const TransferAbort& abort) {
        return Work(mode, verbose, where, abort);
    });
}
