// The transfers of the program run off the loop's thread: the event loop
// keeps turning while a peer hangs, results come back on the loop's thread,
// and an abort ends a held-up transfer at once without calling back.

#include "platform/ThreadedInternet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/RunLoop.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// The real transfers, each telling when its blocking call has returned.
struct ObservedTransfers {
    // Atomic because the transfers raise it off the loop's thread. It is shared so that each
    // function made below can hold its own reference, and a transfer that ends late still has a
    // counter to raise even if this object is gone.
    std::shared_ptr<std::atomic<int>> returned = std::make_shared<std::atomic<int>>(0);

    BlockingTransfers make() const {
        auto count = returned;
        BlockingTransfers transfers;
        transfers.fetch = [count](const std::string& url, IpFamily family) {
            FetchResult result = FetchCheckPage(url, LongLimits(), family);
            // Raised only once the blocking call is over. A higher count therefore proves that the
            // call has ended, even for an aborted transfer whose callback does not run.
            ++*count;
            return result;
        };
        transfers.upload = [count](const UploadRequest& r) {
            UploadResult result;
            result.ok = EnvoyerFichierFtp(r, LongLimits()).ok;
            ++*count;
            return result;
        };
        // Copied after upload has been set, so a login check runs the same function and raises the
        // same counter.
        transfers.loginCheck = transfers.upload;
        return transfers;
    }
};

// Counts the turns of the event loop: a 5 ms timer, armed again each time.
class LoopTurns {
  public:
    explicit LoopTurns(EventLoop& loop) : loop_(loop) { arm(); }
    // The pending timer's callback holds this object's address, so it must not fire once the
    // object is gone.
    ~LoopTurns() { loop_.cancel(timer_); }
    int turns() const { return turns_; }

  private:
    void arm() {
        // Each turn stores the new timer's id, so the destructor cancels the one that is pending
        // and not one that has already fired.
        timer_ = loop_.after(std::chrono::milliseconds(5), [this] {
            ++turns_;
            arm();
        });
    }
    EventLoop& loop_;
    EventLoop::Id timer_ = 0;
    int turns_ = 0;
};

class ThreadedInternetTest : public ::testing::Test {
  protected:
    // One server serves the whole suite, and a root body set by one test stays until another
    // replaces it. Tests that read the root page therefore set it first.
    static void SetUpTestSuite() { http_ = std::make_unique<HttpTestServer>(); }
    static void TearDownTestSuite() { http_.reset(); }
    // Without this, a proxy named in the environment could take the requests meant for the local
    // test server.
    void SetUp() override { environment_.clearProxies(); }

    // Finds the path as the beginning of a request, query included. The tests wait for it so that
    // they act on a transfer that has reached the server.
    bool serverSaw(const std::string& path) const {
        return http_->requestLog().find("GET " + path) != std::string::npos;
    }

    // Waiting must turn the loop, because callbacks are delivered from it; a plain sleep would
    // leave them undelivered.
    bool RunEventsUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        return RunLoopUntil(loop_, condition, timeoutMs);
    }
    void RunEventsFor(int ms) { RunLoopFor(loop_, ms); }

    static std::unique_ptr<HttpTestServer> http_;
    ScopedEnvironment environment_;
    ObservedTransfers observed_;
    EventLoop loop_;
    // Declared last on purpose: it is built from the loop and the observed transfers above, and it
    // is destroyed before them.
    ThreadedInternet internet_{loop_, observed_.make()};
};
std::unique_ptr<HttpTestServer> ThreadedInternetTest::http_;

TEST_F(ThreadedInternetTest, FetchResultArrivesLaterOnTheLoopsThread) {
    http_->setRootBody("198.51.100.7");
    std::optional<FetchResult> result;
    std::thread::id calledOn;
    internet_.startFetch(http_->url("/"), IpFamily::Any, [&](FetchResult r) {
        calledOn = std::this_thread::get_id();
        result = std::move(r);
    });
    // Even an answer that is already there has to wait for a turn of the loop, and startFetch does
    // not turn it. Callers can thus finish their own set-up before the callback runs.
    EXPECT_FALSE(result) << "the callback ran before startFetch returned";
    EXPECT_EQ(internet_.running(), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->body, "198.51.100.7");
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(internet_.running(), 0);
}

TEST_F(ThreadedInternetTest, FailedFetchAndUploadCallBackWithTheirOutcome) {
    TempDir dir;
    std::optional<FetchResult> fetched;
    std::optional<UploadResult> uploaded;
    // The body is a valid address, but the status 500 alone must make the fetch fail. Both
    // transfers are started before the loop turns, so they are under way together.
    internet_.startFetch(http_->url("/body?status=500&text=1.2.3.4"), IpFamily::Any,
                         [&](FetchResult r) { fetched = std::move(r); });
    // Nothing to upload: the file does not exist.
    internet_.startUpload({"127.0.0.1:1", "u", "p", "/", "IP_Actu.php", dir.file("missing")},
                          [&](UploadResult r) { uploaded = std::move(r); });
    ASSERT_TRUE(RunEventsUntil([&] { return fetched && uploaded; }));
    EXPECT_FALSE(fetched->ok);
    EXPECT_FALSE(uploaded->ok);
}

TEST_F(ThreadedInternetTest, CallbackMayStartTheNextTransfer) {
    http_->setRootBody("203.0.113.9");
    std::vector<std::string> bodies;
    internet_.startFetch(http_->url("/"), IpFamily::Any, [&](FetchResult first) {
        bodies.push_back(first.body);
        // Started while the first callback is still running, so the transfer that is just ending
        // must not stand in the way of a new one.
        internet_.startFetch(http_->url("/"), IpFamily::Any,
                             [&](FetchResult second) { bodies.push_back(second.body); });
    });
    ASSERT_TRUE(RunEventsUntil([&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"203.0.113.9", "203.0.113.9"}));
}

TEST_F(ThreadedInternetTest, HangingPagesKeepTheLoopTurningAndAbortEndsThemSilently) {
    for (const std::string& path : {std::string("/hang"), "/drip?text=" + UrlEncode("1.2.3.4")}) {
        SCOPED_TRACE(path);
        // The counter runs on from one path to the next, so the end of this transfer is seen as a
        // rise above this value.
        const int returnedBefore = *observed_.returned;
        bool calledBack = false;
        internet_.startFetch(http_->url(path), IpFamily::Any,
                             [&](FetchResult) { calledBack = true; });
        ASSERT_TRUE(RunEventsUntil([&] { return serverSaw(path); }));

        LoopTurns loop(loop_);
        RunEventsFor(300);
        // A loop held by the transfer would not have turned at all.
        EXPECT_GT(loop.turns(), 10);

        const auto before = std::chrono::steady_clock::now();
        internet_.abortAll();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
        // An aborted transfer stops counting at once, although its blocking call may take a little
        // longer to return.
        EXPECT_EQ(internet_.running(), 0);
        // The blocking call itself has ended, long before any bound of the transfer.
        EXPECT_TRUE(RunEventsUntil([&] { return *observed_.returned > returnedBefore; },
                                   static_cast<int>(kShortBound.count())));
        // Gives a callback that was already queued in the loop the chance to show itself.
        RunEventsFor(100);
        EXPECT_FALSE(calledBack) << "an aborted transfer called back";
    }
}

TEST_F(ThreadedInternetTest, AbortEndsAnUploadToASilentServer) {
    FtpServerOptions options;
    options.fault = FtpFault::Silent;
    FtpTestServer ftp(options);
    TempDir dir;
    // The file must exist: without it the upload would fail at once and never be held up by the
    // server.
    WriteFileBytes(dir.file("IP_Actu.php"), "1.2.3.4\r\n");
    bool calledBack = false;
    internet_.startUpload(
        {ftp.host(), ftp.user(), ftp.password(), "/", "IP_Actu.php", dir.file("IP_Actu.php")},
        [&](UploadResult) { calledBack = true; });
    RunEventsFor(300);
    EXPECT_EQ(*observed_.returned, 0) << "the silent server did not hold the upload up";
    internet_.abortAll();
    EXPECT_TRUE(RunEventsUntil([&] { return *observed_.returned == 1; },
                               static_cast<int>(kShortBound.count())));
    RunEventsFor(100);
    EXPECT_FALSE(calledBack);
}

TEST_F(ThreadedInternetTest, AbortLeavesOtherTransfersToComeFree) {
    http_->setRootBody("192.0.2.1");
    bool hungCalledBack = false;
    std::optional<FetchResult> later;
    internet_.startFetch(http_->url("/hang"), IpFamily::Any,
                         [&](FetchResult) { hungCalledBack = true; });
    ASSERT_TRUE(RunEventsUntil([&] { return serverSaw("/hang"); }));
    internet_.abortAll();
    // Same object as before the abort: abortAll ends what is running and does not close the door
    // to later transfers.
    internet_.startFetch(http_->url("/"), IpFamily::Any,
                         [&](FetchResult r) { later = std::move(r); });
    ASSERT_TRUE(RunEventsUntil([&] { return later.has_value(); }));
    EXPECT_TRUE(later->ok);
    EXPECT_FALSE(hungCalledBack);
}

TEST_F(ThreadedInternetTest, DestroyedDuringAHangEndsPromptlyAndNeverCallsBack) {
    bool calledBack = false;
    // An object of its own, so that it can be destroyed in mid-transfer while the fixture's loop
    // lives on. The loop is turned afterwards to show that nothing left in it calls back.
    auto internet = std::make_unique<ThreadedInternet>(loop_, observed_.make());
    internet->startFetch(http_->url("/hang"), IpFamily::Any,
                         [&](FetchResult) { calledBack = true; });
    ASSERT_TRUE(RunEventsUntil([&] { return serverSaw("/hang"); }));
    const auto before = std::chrono::steady_clock::now();
    internet.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    RunEventsFor(100);
    EXPECT_FALSE(calledBack);
}

}  // namespace
