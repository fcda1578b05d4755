// The real program, run on Qt's offscreen platform, against what a hostile or
// careless environment does to a process: a FIFO in place of its log, signals
// from a terminal, a pipe or a service manager, a look at its memory.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);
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
    TempDir programDir;
    TempDir outputDir;  // the child's output and home, kept out of the program directory
    pid_t child = -1;

    std::string config() const { return programDir.file("quorvel.cfg"); }

    void SetUp() override {
        std::string built = std::string(QUORVEL_BIN_DIR) + "/quorvel";
        ASSERT_TRUE(fs::is_regular_file(built)) << built << " is not built";
        fs::copy_file(built, programDir.file("quorvel"));
        fs::permissions(programDir.file("quorvel"), fs::perms(0755));
    }

    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            child = -1;
        }
    }

    // Starts the program; as another user when asUser is given (the test
    // then runs as root).
    void Start(std::optional<uid_t> asUser = std::nullopt) {
        std::string program = programDir.file("quorvel");
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                "LC_ALL=C",
                                                "TZ=UTC",
                                                "HOME=" + outputDir.path(),
                                                "XDG_RUNTIME_DIR=" + outputDir.path(),
                                                "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        char* argv[] = {program.data(), nullptr};
        if (asUser) {
            for (const std::string& dir : {programDir.path(), outputDir.path()}) {
                ASSERT_EQ(::chown(dir.c_str(), *asUser, *asUser), 0);
            }
        }
        int output = ::open(outputDir.file("output.txt").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(output, 0);
        const std::string cwd = outputDir.path();
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only async-signal-safe calls until exec.
            ::dup2(output, 1);
            ::dup2(output, 2);
            if (::chdir(cwd.c_str()) != 0) {
                ::_exit(126);
            }
            if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0 ||
                           ::setuid(*asUser) != 0)) {
                ::_exit(126);
            }
            ::execve(program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(output);
    }

    bool StillRunning() {
        if (child <= 0) {
            return false;
        }
        return ::waitpid(child, &status_, WNOHANG) == 0 ? true : (child = -1, false);
    }

    // Polls until the program catches signal; false when it ends first or
    // does not catch it in time.
    bool AwaitCaught(int signal) {
        auto deadline = Clock::now() + kPatience;
        std::string status = "/proc/" + std::to_string(child) + "/status";
        while (StillRunning() && Clock::now() < deadline) {
            std::string text = ReadFileOrEmpty(status);
            std::size_t at = text.find("SigCgt:");
            if (at != std::string::npos) {
                unsigned long long caught = std::strtoull(text.c_str() + at + 7, nullptr, 16);
                if ((caught >> (signal - 1)) & 1u) {
                    return true;
                }
            }
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    }

    // Polls until the output holds part.
    bool AwaitOutput(const std::string& part) {
        auto deadline = Clock::now() + kPatience;
        while (Output().find(part) == std::string::npos && StillRunning() &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(kPoll);
        }
        return Output().find(part) != std::string::npos;
    }

    // Sends signal and waits for the end; the exit status, 128 + the signal
    // that killed it, or -1 when it did not end in time.
    int SendAndAwaitExit(int signal) {
        if (child > 0) {
            ::kill(child, signal);
        }
        auto deadline = Clock::now() + kPatience;
        while (StillRunning() && Clock::now() < deadline) {
            std::this_thread::sleep_for(kPoll);
        }
        if (child > 0) {
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

    std::string Output() const { return ReadFileOrEmpty(outputDir.file("output.txt")); }

  private:
    int status_ = 0;
};

TEST_F(HostileProcessTest, AFifoAtTheLogPathNeitherHangsTheProgramNorTakesEntries) {
    // The first check fails at once (a reserved name), and its entries go to
    // the log while Save Log is on.
    WriteFileBytes(config(),
                   "[HTTP]\r\nRemote file=http://check.invalid/\r\n[FTP]\r\nDomain "
                   "Name=ftp.invalid\r\n[Settings]\r\nStart Auto=Vrai\r\nSave Log=Vrai\r\n");
    const std::string log = programDir.file("quorvel Log.txt");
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
            auto deadline = Clock::now() + kPatience;
            while (!FileExists(config()) && Clock::now() < deadline) {
                std::this_thread::sleep_for(kPoll);
            }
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
    ::kill(child, SIGPIPE);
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
    ASSERT_EQ(::stat(("/proc/" + std::to_string(child) + "/status").c_str(), &info), 0);
    EXPECT_NE(info.st_uid, user) << "the process is dumpable";
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(SendAndAwaitExit(SIGTERM), 0) << Output();
}

}  // namespace
