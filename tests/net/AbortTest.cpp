// SPDX-License-Identifier: GPL-3.0-or-later
// An abort from another thread ends a transfer that a peer holds up, at once
// and whatever the time bounds say.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/TransferAbort.h"
#include "net/detectIPphp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Waits, at most timeout, until condition holds.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs transfer on a thread of its own under a switch; aborts it once started()
// holds and tells whether it then ended within a generous bound.
template <typename Transfer, typename Started>
void ExpectAbortEnds(Transfer transfer, Started started) {
    TransferAbort abort;
    std::promise<bool> outcome;
    auto ended = outcome.get_future();
    std::thread worker([&] {
        TransferAbortScope scope(abort);
        outcome.set_value(transfer());
    });
    ASSERT_TRUE(WaitUntil(started, std::chrono::seconds(5))) << "the peer never saw the transfer";
    // Still held up: the peer answers nothing.
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    abort.abort();
    const bool finished = ended.wait_for(kShortBound) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the abort did not end the transfer";
    if (finished) {
        EXPECT_FALSE(ended.get()) << "an aborted transfer reported success";
    }
    worker.join();
}

class AbortTest : public ::testing::Test {
  protected:
    void SetUp() override { environment_.clearProxies(); }
    ScopedEnvironment environment_;
    HttpTestServer http_;
};

TEST_F(AbortTest, HeldUpFetchesEndAtTheAbort) {
    for (const std::string& path : {std::string("/hang"), "/drip?text=" + UrlEncode("1.2.3.4")}) {
        SCOPED_TRACE(path);
        const std::string url = http_.url(path);
        ExpectAbortEnds(
            [&] { return FetchCheckPage(url, LongLimits()).ok; },
            [&] { return http_.requestLog().find("GET " + path) != std::string::npos; });
    }
}

TEST_F(AbortTest, UploadToASilentServerEndsAtTheAbort) {
    FtpServerOptions options;
    options.fault = FtpFault::Silent;
    FtpTestServer ftp(options);
    TempDir dir;
    const std::string local = dir.file("IP_Actu.php");
    WriteFileBytes(local, "1.2.3.4\r\n");
    // The silent server logs nothing; the connection is made at once on
    // loopback, so a short pause puts the abort inside the wait for its greeting.
    const auto startedAt = std::chrono::steady_clock::now();
    ExpectAbortEnds(
        [&] {
            return UploadStored(ftp.host(), ftp.user(), ftp.password(), "/", "IP_Actu.php", local,
                                LongLimits());
        },
        [&] {
            return std::chrono::steady_clock::now() - startedAt > std::chrono::milliseconds(300);
        });
}

TEST_F(AbortTest, ThrownSwitchStopsLaterTransfersBeforeTheyConnect) {
    http_.setRootBody("1.2.3.4");
    TransferAbort abort;
    abort.abort();
    FetchResult result;
    std::thread worker([&] {
        TransferAbortScope scope(abort);
        result = FetchCheckPage(http_.url("/"), LongLimits());
    });
    worker.join();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(http_.requestLog(), "");
}

TEST_F(AbortTest, TransfersOutsideAnyScopeAndAfterItRunAsBefore) {
    http_.setRootBody("5.6.7.8");
    EXPECT_TRUE(FetchCheckPage(http_.url("/"), LongLimits()).ok);
    TransferAbort abort;
    {
        TransferAbortScope scope(abort);
        EXPECT_TRUE(FetchCheckPage(http_.url("/"), LongLimits()).ok);
    }
    abort.abort();  // the scope has ended: this thread's transfers are free again
    EXPECT_EQ(FetchCheckPage(http_.url("/"), LongLimits()).body, "5.6.7.8");
}

}  // namespace
