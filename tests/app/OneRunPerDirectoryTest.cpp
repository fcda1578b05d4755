// SPDX-License-Identifier: GPL-3.0-or-later
// Two runs of the real program on one program directory: every mode that
// publishes holds the directory's lock, so no run takes another's pending
// upload. A second service ends with its status, --once waits a bounded time
// (and a stop still ends it at once), the desktop beside the service ends,
// and a --once in flight is waited for, then the next one runs.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/FakePorts.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "fixtures/Unwritable.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Share = ProgramProcess::Share;

constexpr auto kBound = 30s;     // only a hang reaches it
constexpr auto kOnceWait = 15s;  // how long --once waits for the lock
constexpr int kAnotherRun = 4;
const std::string kAddress = "203.0.113.21";

class OneRunPerDirectoryTest : public ::testing::Test {
  protected:
    HttpTestServer page;
    FtpTestServer ftp;
    ProgramProcess first;
    void SetUp() override {
        page.setRootBody(kAddress);
        Configure("/");
    }
    // Settings of the shared directory, checking the page at path.
    void Configure(const std::string& path, const std::string& more = "") {
        WriteFileBytes(first.file("quorvel.cfg"),
                       "[HTTP]\r\nRemote file=" + page.url(path) +
                           "\r\n[FTP]\r\nDomain Name=" + ftp.host() + "\r\nLogin=" + ftp.user() +
                           "\r\nPassword=" + ftp.password() +
                           "\r\nFTP directory=/\r\n[Settings]\r\nTTimer=60\r\n" + more);
    }
    // The check page's requests so far.
    std::size_t Requests() const {
        const std::string log = page.requestLog();
        std::size_t n = 0;
        for (std::size_t at = log.find("GET "); at != std::string::npos;
             at = log.find("GET ", at + 1)) {
            ++n;
        }
        return n;
    }
    int Stores() const {
        int n = 0;
        for (const std::string& c : ftp.commands()) {
            n += c.rfind("STOR", 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // The service publishes, and holds the directory from then on.
    void StartService() {
        first.start({"--headless"});
        ASSERT_TRUE(first.awaitError("Transfert OK - ", kBound)) << first.standardError();
    }
};

TEST_F(OneRunPerDirectoryTest, ASecondServiceEndsWithItsStatus) {
    StartService();
    ProgramProcess second(first, Share::HomeAndProgram);
    const std::size_t requests = page.requestLog().size();
    EXPECT_EQ(second.run({"--headless"}, kBound), kAnotherRun) << second.standardError();
    EXPECT_NE(
        second.standardError().find("another Quorvel already publishes from " + first.directory()),
        std::string::npos)
        << second.standardError();
    EXPECT_EQ(page.requestLog().size(), requests) << "the second service checked";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(Stores(), 1);
    EXPECT_EQ(first.stop(SIGTERM, kBound), 0);
}

TEST_F(OneRunPerDirectoryTest, OnceBesideTheServiceWaitsABoundedTimeAndAStopEndsTheWait) {
    StartService();
    const std::size_t requests = page.requestLog().size();
    {
        ProgramProcess once(first, Share::HomeAndProgram);
        const auto start = SteadyClock::now();
        EXPECT_EQ(once.run({"--once"}, kBound + kOnceWait), kAnotherRun) << once.standardError();
        const auto took = SteadyClock::now() - start;
        EXPECT_GE(took, kOnceWait - 1s);
        EXPECT_LT(took, kOnceWait + 10s);
        EXPECT_NE(once.standardError().find("another Quorvel still publishes from " +
                                            first.directory() + " after 15 s"),
                  std::string::npos)
            << once.standardError();
    }
    {
        ProgramProcess once(first, Share::HomeAndProgram);
        once.start({"--once"});
        ASSERT_TRUE(once.awaitError("waiting up to 15 s", kBound)) << once.standardError();
        const auto sent = SteadyClock::now();
        once.signal(SIGTERM);
        EXPECT_EQ(once.wait(kBound), 128 + SIGTERM);
        EXPECT_LT(SteadyClock::now() - sent, 1s);
    }
    EXPECT_EQ(page.requestLog().size(), requests) << "a waiting --once checked";
    EXPECT_EQ(Stores(), 1);
    EXPECT_EQ(first.stop(SIGTERM, kBound), 0);
}

// The lock lies in the program directory, so a run started elsewhere than the
// service (cron: no runtime directory, or another one) still finds it taken.
TEST_F(OneRunPerDirectoryTest, OnceFromCronBesideTheServiceWaitsWhateverItsRuntimeDirectory) {
    StartService();
    const std::size_t requests = page.requestLog().size();
    TempDir otherRuntime;
    TempDir otherTmp;
    struct Row {
        const char* name;
        std::vector<std::string> environment;
        bool waitItOut;
    };
    const Row rows[] = {
        {"no runtime directory (cron)", {"XDG_RUNTIME_DIR=", "TMPDIR=" + otherTmp.path()}, true},
        {"another runtime directory", {"XDG_RUNTIME_DIR=" + otherRuntime.path()}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramProcess once(first, Share::HomeAndProgram);
        if (row.waitItOut) {
            EXPECT_EQ(once.run({"--once"}, kBound + kOnceWait, row.environment), kAnotherRun)
                << once.standardError();
            EXPECT_NE(once.standardError().find("after 15 s"), std::string::npos)
                << once.standardError();
        } else {
            once.start({"--once"}, row.environment);
            EXPECT_TRUE(once.awaitError("waiting up to 15 s", kBound)) << once.standardError();
            EXPECT_EQ(once.stop(SIGTERM, kBound), 128 + SIGTERM);
        }
    }
    EXPECT_EQ(page.requestLog().size(), requests) << "a --once ran beside the service";
    EXPECT_EQ(Stores(), 1);
    EXPECT_TRUE(FileExists(first.file("quorvel.lock")));
    EXPECT_EQ(first.stop(SIGTERM, kBound), 0);
}

// A program directory that may not be written, its settings beside the
// program: a lock file already there still locks; without one, the lock falls
// back to the runtime directory and says so.
TEST_F(OneRunPerDirectoryTest, AReadOnlyProgramDirectoryStillHasOneRun) {
    Configure("/hang");
    TempDir otherRuntime;
    for (const bool lockFileThere : {true, false}) {
        SCOPED_TRACE(lockFileThere ? "a lock file there" : "no lock file there");
        if (lockFileThere) {
            WriteFileBytes(first.file("quorvel.lock"), "");
        } else {
            std::remove(first.file("quorvel.lock").c_str());
        }
        Unwritable locked(first.directory());
        if (!locked.ok()) {
            GTEST_SKIP() << "cannot make a directory unwritable here";
        }
        ProgramProcess hanging(first, Share::HomeAndProgram);
        hanging.start({"--once", "--verbose"});
        ASSERT_TRUE(hanging.awaitHoldsLock(kBound)) << hanging.standardError();
        ASSERT_TRUE(AwaitCondition([&] { return !page.requestLog().empty(); }, kBound));
        const std::string note = "locking " + first.home() + "/quorvel-";
        EXPECT_EQ(hanging.standardError().find(note) != std::string::npos, !lockFileThere)
            << hanging.standardError();

        ProgramProcess second(first, Share::HomeAndProgram);
        const std::vector<std::string> environment =
            lockFileThere ? std::vector<std::string>{"XDG_RUNTIME_DIR=" + otherRuntime.path()}
                          : std::vector<std::string>{};
        second.start({"--once"}, environment);
        EXPECT_TRUE(second.awaitError("waiting up to 15 s", kBound)) << second.standardError();
        EXPECT_EQ(second.stop(SIGTERM, kBound), 128 + SIGTERM);
        EXPECT_EQ(hanging.stop(SIGTERM, kBound), 128 + SIGTERM);
        EXPECT_EQ(FileExists(first.file("quorvel.lock")), lockFileThere);
    }
}

TEST_F(OneRunPerDirectoryTest, OnceWaitsForAnotherInFlightThenRuns) {
    Configure("/hang");
    first.start({"--once"});
    ASSERT_TRUE(AwaitCondition([&] { return !page.requestLog().empty(); }, kBound));
    Configure("/");
    ProgramProcess second(first, Share::HomeAndProgram);
    second.start({"--once"});
    ASSERT_TRUE(second.awaitError("waiting up to 15 s", kBound)) << second.standardError();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page.requestLog().find("GET / "), std::string::npos)
        << "the second ran beside the first";
    EXPECT_EQ(first.stop(SIGTERM, kBound), 128 + SIGTERM);
    EXPECT_EQ(second.wait(kBound), 0) << second.standardError();
    EXPECT_EQ(Stores(), 1);
    EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), kAddress + "\n");
    EXPECT_FALSE(FileExists(first.file("IP_Actu.pending")));
}

TEST_F(OneRunPerDirectoryTest, TheDesktopAndTheServiceNeverRunTogether) {
    StartService();
    ProgramProcess desktop(first, Share::HomeAndProgram);
    EXPECT_EQ(desktop.run({}, kBound, {ProgramProcess::kOffscreen}), 0) << desktop.output();
    EXPECT_NE(desktop.output().find("Quorvel already runs from " + first.directory() +
                                    " without a window"),
              std::string::npos)
        << desktop.output();
    EXPECT_EQ(first.stop(SIGTERM, kBound), 0);

    // The desktop checks at start, once it holds the lock.
    Configure("/", "Start Auto=Vrai\r\n");
    const std::size_t before = Requests();
    ProgramProcess window(first, Share::HomeAndProgram);
    window.start({}, {ProgramProcess::kOffscreen});
    ASSERT_TRUE(window.awaitWhileRunning([&] { return Requests() > before; }, kBound))
        << window.output();
    ProgramProcess service(first, Share::HomeAndProgram);
    EXPECT_EQ(service.run({"--headless"}, kBound), kAnotherRun) << service.standardError();
    EXPECT_EQ(window.stop(SIGTERM, kBound), 0);
}

// The pending mark goes only with the upload it names: a mark of another
// address, written while this upload ran, stays for its own.
TEST(PendingMark, AnotherAddressesMarkOutlivesThisUpload) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"),
                   "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain "
                   "Name=127.0.0.1:9\r\nLogin=u\r\nPassword=p\r\nFTP directory=/\r\n");
    for (const bool othersMark : {false, true}) {
        SCOPED_TRACE(othersMark ? "another address marked meanwhile" : "its own mark");
        ConsoleRig rig(dir.path());
        rig.console.Load();
        rig.internet.hold = true;
        rig.internet.answer(othersMark ? "203.0.113.30" : "203.0.113.31");
        rig.console.CommandStart_Click();
        ASSERT_TRUE(rig.internet.completeNext());  // the fetch; the upload is under way
        const std::string mark = rig.console.location().pendingPath();
        ASSERT_TRUE(FileExists(mark));
        if (othersMark) {
            WriteFileBytes(mark, "198.51.100.40\r\n");
        }
        ASSERT_TRUE(rig.internet.completeNext());
        EXPECT_FALSE(rig.console.uploadPending());
        EXPECT_EQ(FileExists(mark), othersMark);
        if (othersMark) {
            EXPECT_EQ(ReadFileOrEmpty(mark), "198.51.100.40\r\n");
        }
    }
}

}  // namespace
