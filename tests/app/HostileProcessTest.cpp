// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, run on Qt's offscreen platform, against what a hostile or
// careless environment does to a process: a FIFO in place of its log, signals
// from a terminal, a pipe or a service manager, a look at its memory, a huge
// log; and what one run leaves for the next, against a check page and an FTP
// server on 127.0.0.1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/FileIO.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr uid_t kNobody = 65534;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class HostileProcessTest : public testing::Test {
  protected:
    ProgramProcess program;

    std::string config() const { return program.file("quorvel.cfg"); }

    // Starts the program; as another user when asUser is given (the test
    // then runs as root).
    void Start(std::optional<uid_t> asUser = std::nullopt) {
        if (asUser) {
            program.runAs(*asUser);
        }
        program.start({}, {ProgramProcess::kOffscreen});
    }

    bool StillRunning() { return program.running(); }

    // Polls until the program catches signal; false when it ends first or
    // does not catch it in time.
    bool AwaitCaught(int signal) { return program.awaitCatches(signal, kPatience); }

    // Polls, while the program runs, until condition holds; whether it does.
    bool Await(const std::function<bool()>& condition) {
        return program.awaitWhileRunning(condition, kPatience);
    }
    bool AwaitOutput(const std::string& part) {
        return Await([&] { return Output().find(part) != std::string::npos; });
    }
    // Polls until the end of the log file holds part count times.
    bool AwaitLog(const std::string& part, std::size_t count = 1) {
        return Await([&] {
            auto end = ReadFileTail(logFile(), 64 * 1024);
            return end && Count(end->text, part) >= count;
        });
    }
    std::string logFile() const { return program.file("quorvel Log.txt"); }

    // Settings for a check page and an FTP server, checking at start, with
    // the log on.
    void WriteSettings(const std::string& page, const FtpTestServer& ftp,
                       const std::string& password, const std::string& more = "") {
        WriteFileBytes(config(), "[HTTP]\r\nRemote file=" + page +
                                     "\r\n[FTP]\r\nDomain Name=" + ftp.host() +
                                     "\r\nLogin=" + ftp.user() + "\r\nPassword=" + password +
                                     "\r\nFTP directory=/\r\n[Settings]\r\nStart Auto=Vrai\r\n"
                                     "Save Log=Vrai\r\n" +
                                     more);
    }
    // The stores the FTP server received.
    static std::size_t Stores(const FtpTestServer& ftp) {
        std::size_t stores = 0;
        for (const std::string& command : ftp.commands()) {
            stores += command.rfind("STOR", 0) == 0 ? 1 : 0;
        }
        return stores;
    }
    // The program's peak resident memory so far, in KiB (VmHWM); 0 when unknown.
    long PeakKiB() const {
        std::string status = ReadFileOrEmpty("/proc/" + std::to_string(program.pid()) + "/status");
        std::size_t at = status.find("VmHWM:");
        return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
    }

    // Sends signal and waits for the end; the exit status, 128 + the signal
    // that killed it, or -1 when it did not end in time.
    int SendAndAwaitExit(int signal) { return program.stop(signal, kPatience); }

    std::string Output() const { return program.output(); }
};

TEST_F(HostileProcessTest, AFifoAtTheLogPathNeitherHangsTheProgramNorTakesEntries) {
    // The first check fails at once (a reserved name), and its entries go to
    // the log while Save Log is on.
    WriteFileBytes(config(),
                   "[HTTP]\r\nRemote file=http://check.invalid/\r\n[FTP]\r\nDomain "
                   "Name=ftp.invalid\r\n[Settings]\r\nStart Auto=Vrai\r\nSave Log=Vrai\r\n");
    const std::string log = program.file("quorvel Log.txt");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    Start();
    ASSERT_TRUE(AwaitOutput("is not a regular file")) << Output();
    ASSERT_TRUE(AwaitCaught(SIGTERM)) << Output();
    EXPECT_EQ(SendAndAwaitExit(SIGTERM), 0) << "the program hung on its log\n" << Output();
    // Said once, though the failed check makes two entries.
    EXPECT_EQ(Count(Output(), "is not a regular file"), 1u) << Output();
    struct stat info {};
    ASSERT_EQ(::lstat(log.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(HostileProcessTest, EveryStopSignalShutsDownInOrderAndSaves) {
    // SIGINT is also sent the moment it is caught, while Qt is still starting:
    // it must wait for the event loop, not kill the program.
    struct Case {
        const char* name;
        int signal;
        bool awaitStartUp;
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, true}, Case{"SIGHUP", SIGHUP, true},
                          Case{"SIGINT", SIGINT, true}, Case{"SIGINT at once", SIGINT, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(config());
        Start();
        ASSERT_TRUE(AwaitCaught(c.signal)) << Output();
        if (c.awaitStartUp) {
            // Up and running: the first run has written its settings file.
            AwaitCondition([&] { return FileExists(config()); }, kPatience);
        }
        EXPECT_EQ(SendAndAwaitExit(c.signal), 0) << Output();
        EXPECT_NE(ReadFileOrEmpty(config()).find("[Settings]\r\nTTimer=60\r\n"), std::string::npos)
            << "the settings were not saved\n"
            << Output();
    }
}

TEST_F(HostileProcessTest, ABrokenPipeDoesNotEndTheProgram) {
    Start();
    ASSERT_TRUE(AwaitCaught(SIGTERM)) << Output();
    program.signal(SIGPIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(StillRunning()) << "SIGPIPE ended the program";
    EXPECT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
}

TEST_F(HostileProcessTest, TheProcessCannotBeDumpedOrReadByItsUser) {
    // The kernel hands the /proc entries of a process that is not dumpable to
    // root: seen from its own user, they are no longer its own.
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    if (root) {
        Start(kNobody);
    } else {
        Start();
    }
    ASSERT_TRUE(AwaitCaught(SIGTERM)) << Output();
    struct stat info {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(program.pid()) + "/status").c_str(), &info), 0);
    EXPECT_NE(info.st_uid, user) << "the process is dumpable";
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
}

TEST_F(HostileProcessTest, AnAnswerEndingInALineBreakRaisesNoAlarmAtTheNextStart) {
    for (const char* answer : {"203.0.113.7\n", "203.0.113.7\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        HttpTestServer page;
        FtpTestServer ftp;
        page.setRootBody(answer);
        for (const std::string& file : {config(), logFile(), program.file("IP_Actu.php")}) {
            fs::remove(file);
        }
        WriteSettings(page.url("/"), ftp, ftp.password());

        Start();
        ASSERT_TRUE(AwaitLog("Transfert OK\r\n", 2)) << Output();
        ASSERT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
        EXPECT_EQ(ReadFileOrEmpty(program.file("IP_Actu.php")), "203.0.113.7\r\n");
        ASSERT_EQ(Stores(ftp), 1u);

        Start();
        ASSERT_TRUE(AwaitLog("Start : \r\n")) << Output();
        ASSERT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
        EXPECT_EQ(Stores(ftp), 1u) << "the restart published again";
        const std::string log = ReadFileOrEmpty(logFile());
        EXPECT_EQ(Count(log, " - IP = 203.0.113.7\r\n"), 3u) << log;
        EXPECT_EQ(Count(log, "\r\n"), 6u) << log;
    }
}

TEST_F(HostileProcessTest, APublicationThatFailedIsMadeAtTheNextStart) {
    HttpTestServer page;
    FtpTestServer ftp;
    page.setRootBody("198.51.100.33\n");
    WriteSettings(page.url("/"), ftp, "wrong-password");

    Start();
    ASSERT_TRUE(AwaitLog("Erreur transfert !\r\n")) << Output();
    ASSERT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
    EXPECT_FALSE(FileExists(ftp.home() + "/IP_Actu.php"));
    EXPECT_TRUE(FileExists(program.file("IP_Actu.pending")));

    // The user puts the right password in; the address has not changed.
    std::string settings = ReadFileOrEmpty(config());
    const std::size_t at = settings.find("Password=wrong-password");
    ASSERT_NE(at, std::string::npos) << settings;
    settings.replace(at, std::string("Password=wrong-password").size(),
                     "Password=" + ftp.password());
    WriteFileBytes(config(), settings);

    Start();
    ASSERT_TRUE(AwaitLog("Transfert OK\r\n")) << Output();
    ASSERT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
    EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), "198.51.100.33\n");
    EXPECT_FALSE(FileExists(program.file("IP_Actu.pending")));
}

TEST_F(HostileProcessTest, AHugeLogNeitherDelaysThePublicationNorFillsTheMemory) {
    HttpTestServer page;
    FtpTestServer ftp;
    page.setRootBody("192.0.2.44");
    // 300 MB of log, sparse, so the test costs no disk: zeros, then entries.
    const std::string entry = "Start : \r\n12/22/26  09:05:07 - IP = 192.0.2.43\r\n";
    {
        int fd = ::open(logFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 300L * 1000 * 1000), 0);
        ASSERT_EQ(::lseek(fd, 0, SEEK_END), 300L * 1000 * 1000);
        ASSERT_EQ(::write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
        ::close(fd);
    }
    // The console shows; the log window stays closed, as at every start.
    WriteSettings(page.url("/"), ftp, ftp.password(), "Minimize=Faux\r\n");

    Start();
    ASSERT_TRUE(Await([&] { return FileExists(ftp.home() + "/IP_Actu.php"); })) << Output();
    ASSERT_TRUE(AwaitLog("Transfert OK\r\n", 2)) << Output();
    const long peak = PeakKiB();
    EXPECT_GT(peak, 0);
    // Reading the log would take three times its size at least.
    EXPECT_LT(peak, 100 * 1024) << "peak resident memory " << peak << " KiB";
    EXPECT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
    // The log only grew, by the entries of this run.
    const std::string end = ReadFileTail(logFile(), 400)->text;
    EXPECT_NE(end.find("- IP = 192.0.2.43\r\nTransfert OK\r\n"), std::string::npos) << end;
    EXPECT_EQ(end.substr(end.size() - 12), "192.0.2.44\r\n");
}

}  // namespace
