// SPDX-License-Identifier: GPL-3.0-or-later
// The transfers of the program run off the loop's thread: the event loop
// keeps turning while a peer hangs, results come back on the loop's thread,
// and an abort ends a held-up transfer at once without calling back.

#include "platform/ThreadedInternet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/FileIO.h"
#include "fixtures/FakePorts.h"
#include "fixtures/RunLoop.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"
#include "net/AddressRules.h"
#include "net/AddressSource.h"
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

// A router on loopback's NAT-PMP port: it answers each public address request
// with address, or, silent, never. NAT-PMP's port is fixed, so each case has a
// loopback address of its own (the cases run beside each other).
class LoopbackNatPmp {
  public:
    LoopbackNatPmp(const char* at, std::string address) : address_(std::move(address)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(5351);
        ::inet_pton(AF_INET, at, &local.sin_addr);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackNatPmp() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    LoopbackNatPmp(const LoopbackNatPmp&) = delete;
    LoopbackNatPmp& operator=(const LoopbackNatPmp&) = delete;
    bool bound() const { return bound_; }
    int asked() const { return asked_; }

  private:
    void serve() {
        while (bound_ && !stop_) {
            pollfd in{fd_, POLLIN, 0};
            if (::poll(&in, 1, 20) <= 0) {
                continue;
            }
            unsigned char request[16];
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            const ssize_t got = ::recvfrom(fd_, request, sizeof request, 0,
                                           reinterpret_cast<sockaddr*>(&peer), &size);
            if (got < 2) {
                continue;
            }
            ++asked_;
            if (address_.empty()) {
                continue;  // silent
            }
            unsigned char reply[12] = {0, 128, 0, 0, 0, 0, 0, 7};
            ::inet_pton(AF_INET, address_.c_str(), reply + 8);
            ::sendto(fd_, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&peer), size);
        }
    }
    std::string address_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> asked_{0};
    std::thread thread_;
};

RouterQuery LoopbackRouter(const char* at) {
    RouterQuery query;
    query.gateway = at;
    query.upnp = false;
    return query;
}

// The router source's query blocks for seconds on a silent router: it runs on
// a worker, its answer comes on the loop's thread, and an abort ends it.
TEST_F(ThreadedInternetTest, TheRoutersAnswerComesOnTheLoopsThread) {
    LoopbackNatPmp router("127.0.0.1", "203.0.113.9");
    ASSERT_TRUE(router.bound());
    RouterSource source(LoopbackRouter("127.0.0.1"));
    std::optional<SourceAnswer> answer;
    std::thread::id calledOn;
    source.ask(IpFamily::V4, internet_, [&](SourceAnswer a) {
        calledOn = std::this_thread::get_id();
        answer = std::move(a);
    });
    EXPECT_FALSE(answer.has_value()) << "answered before the loop ran";
    ASSERT_TRUE(RunEventsUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_TRUE(answer->ok) << answer->cause;
    EXPECT_EQ(answer->address, "203.0.113.9");
    EXPECT_EQ(answer->teller, "NAT-PMP at 127.0.0.1");
}

TEST_F(ThreadedInternetTest, ASilentRouterKeepsTheLoopTurningAndAbortEndsItSilently) {
    LoopbackNatPmp router("127.0.0.2", "");
    ASSERT_TRUE(router.bound());
    RouterSource source(LoopbackRouter("127.0.0.2"));
    bool calledBack = false;
    source.ask(IpFamily::V4, internet_, [&](SourceAnswer) { calledBack = true; });
    ASSERT_TRUE(RunEventsUntil([&] { return router.asked() > 0; }));
    LoopTurns turns(loop_);
    RunEventsFor(300);
    EXPECT_GT(turns.turns(), 10);
    const auto before = std::chrono::steady_clock::now();
    internet_.abortAll();
    EXPECT_EQ(internet_.running(), 0);
    RunEventsFor(200);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    EXPECT_FALSE(calledBack) << "an aborted query called back";
}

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

// How many commands the server was sent that start with prefix.
int CommandsSent(const FtpTestServer& ftp, const std::string& prefix) {
    int sent = 0;
    for (const std::string& command : ftp.commands()) {
        sent += command.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return sent;
}

// Waits, without turning the loop, until the server holds text in path.
bool ServerHoldsWithoutTheLoop(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ReadFileOrEmpty(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A judged fetch whose answer calls for an upload: the worker goes on into it
// while the loop's thread does not turn at all; what the fetch's done then
// does with the upload decides whose result it is.
TEST_F(ThreadedInternetTest, AJudgedFetchGoesOnIntoItsUploadWithoutTheLoop) {
    http_->setRootBody(" 198.51.100.31\r\n");
    FtpTestServer ftp;
    TempDir dir;
    const UploadRequest ahead{ftp.host(), ftp.user(),    ftp.password(),
                              "/",        "IP_Actu.php", dir.file("IP_Actu.php")};
    UploadRequest other = ahead;
    other.remoteName = "Other.php";
    enum class Then { Takes, StartsAnother, LeavesIt };
    const struct {
        const char* name;
        Then then;
    } rows[] = {
        {"done starts the same upload: it takes the running one", Then::Takes},
        {"done starts another upload: that one runs", Then::StartsAnother},
        {"done starts none: the upload is given up", Then::LeavesIt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int storesBefore = CommandsSent(ftp, "STOR");
        std::remove((ftp.home() + "/IP_Actu.php").c_str());
        std::optional<FetchResult> fetched;
        std::optional<UploadResult> uploaded;
        InternetPort::FetchJudge judge;
        judge.answer = [](FetchResult r) {
            r.body = TrimmedAnswer(r.body);
            return r;
        };
        judge.uploadFor = [&](const FetchResult& judged) -> std::optional<UploadRequest> {
            WriteFileBytes(ahead.localPath, judged.body + "\r\n");
            return ahead;
        };
        internet_.startJudgedFetch(http_->url("/"), IpFamily::Any, judge, [&](FetchResult r) {
            fetched = std::move(r);
            if (row.then == Then::Takes) {
                internet_.startUpload(ahead, [&](UploadResult u) { uploaded = std::move(u); });
            } else if (row.then == Then::StartsAnother) {
                internet_.startUpload(other, [&](UploadResult u) { uploaded = std::move(u); });
            }
        });
        if (row.then == Then::Takes) {
            ASSERT_TRUE(ServerHoldsWithoutTheLoop(ftp.home() + "/IP_Actu.php", "198.51.100.31"))
                << "the upload waited for the loop's thread";
        }
        ASSERT_TRUE(RunEventsUntil([&] { return fetched.has_value(); }));
        EXPECT_EQ(fetched->body, "198.51.100.31");
        if (row.then == Then::LeavesIt) {
            EXPECT_EQ(internet_.running(), 0);
            RunEventsFor(100);
            EXPECT_FALSE(uploaded) << "an upload no one took called back";
            continue;
        }
        ASSERT_TRUE(RunEventsUntil([&] { return uploaded.has_value(); }));
        EXPECT_TRUE(uploaded->ok);
        EXPECT_EQ(internet_.running(), 0);
        if (row.then == Then::Takes) {
            EXPECT_EQ(CommandsSent(ftp, "STOR"), storesBefore + 1) << "the upload ran twice";
        } else {
            EXPECT_NE(ReadFileOrEmpty(ftp.home() + "/Other.php").find("198.51.100.31"),
                      std::string::npos);
        }
    }
}

// A console that uploads ahead publishes a change before the loop's thread
// handles the answer, and ends in the very state, log and files of one that
// does not: only the transfer moved earlier.
TEST_F(ThreadedInternetTest, AConsoleUploadingAheadEndsAsOneThatWaits) {
    http_->setRootBody("198.51.100.32");
    FtpTestServer ftp;
    struct Outcome {
        std::string log;
        std::string label;
        int alarm = 0;
        std::string file;
        bool pendingLeft = true;
        int stores = 0;
    };
    auto run = [&](bool ahead) {
        TempDir dir;
        const std::string published = ftp.home() + "/IP_Actu.php";
        std::remove(published.c_str());
        const int storesBefore = CommandsSent(ftp, "STOR");
        ConsoleRig rig(dir.path(), "quorvel", RigPorts{.internet = &internet_});
        WriteFileBytes(dir.file("IP_Actu.php"), "198.51.100.1\r\n");
        rig.writeSettings(SettingsOn(*http_, ftp, "Start Auto=Vrai\r\n").text());
        rig.console.uploadAhead = ahead;
        rig.console.Load();
        rig.console.uploadAhead = false;
        EXPECT_TRUE(rig.console.checkRunning());
        if (ahead) {
            EXPECT_TRUE(ServerHoldsWithoutTheLoop(published, "198.51.100.32"))
                << "the upload waited for the loop's thread";
            EXPECT_NE(rig.console.controls.LabelIpCaption, "198.51.100.32")
                << "the answer was handled before the loop turned";
        }
        EXPECT_TRUE(RunEventsUntil([&] { return !rig.console.checkRunning(); }));
        Outcome outcome;
        outcome.log = rig.console.LogDirect;
        outcome.label = rig.console.controls.LabelIpCaption;
        outcome.alarm = rig.console.FlagAlarme;
        outcome.file = ReadFileOrEmpty(dir.file("IP_Actu.php"));
        outcome.pendingLeft =
            rig.console.uploadPending() || IsRegularFile(rig.console.location().pendingPath());
        outcome.stores = CommandsSent(ftp, "STOR") - storesBefore;
        EXPECT_NE(ReadFileOrEmpty(published).find("198.51.100.32"), std::string::npos);
        return outcome;
    };
    const Outcome waits = run(false);
    const Outcome ahead = run(true);
    EXPECT_NE(waits.log.find("Transfert OK"), std::string::npos) << waits.log;
    EXPECT_EQ(ahead.log, waits.log);
    EXPECT_EQ(ahead.label, "198.51.100.32");
    EXPECT_EQ(ahead.label, waits.label);
    EXPECT_EQ(ahead.alarm, 1);
    EXPECT_EQ(ahead.alarm, waits.alarm);
    EXPECT_EQ(ahead.file, "198.51.100.32\r\n");
    EXPECT_EQ(ahead.file, waits.file);
    EXPECT_FALSE(ahead.pendingLeft);
    EXPECT_EQ(ahead.stores, 1) << "the upload ran twice";
    EXPECT_EQ(ahead.stores, waits.stores);
}

}  // namespace
