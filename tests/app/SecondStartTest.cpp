// Starts of the real program on Qt's offscreen platform: two from one
// directory (the second shows the first one's console and ends; a killed first
// start does not block the next), and a first start that says what to set up.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

// Configured, hidden at start, not checking: nothing but the window can change.
const std::string kSettings =
    "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain Name=127.0.0.1:9\r\n"
    "Login=u\r\nPassword=p\r\nFTP directory=/\r\n[Settings]\r\nTTimer=60\r\nMinimize=Vrai\r\n";

// One start of the program copy in directory, its output in a file.
class Start {
  public:
    Start(const std::string& program, const std::string& runtime, const std::string& output) {
        std::vector<std::string> environment = {
            "QT_QPA_PLATFORM=offscreen",  "LC_ALL=C",          "TZ=UTC", "HOME=" + runtime,
            "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Start() { kill(SIGKILL); }

    // The exit status once it ended within the patience, else -1.
    int exitStatus() {
        const auto deadline = Clock::now() + kPatience;
        while (pid_ > 0 && Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(kPoll);
        }
        return -1;
    }
    bool running() {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // Waits until it catches SIGTERM: its start-up is done.
    bool awaitReady() {
        const auto deadline = Clock::now() + kPatience;
        while (running() && Clock::now() < deadline) {
            if (CatchesSignal(pid_, SIGTERM)) {
                return true;
            }
            std::this_thread::sleep_for(kPoll);
        }
        return false;
    }
    void kill(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            if (signal == SIGKILL) {
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
    }

  private:
    pid_t pid_ = -1;
};

class SecondStartTest : public testing::Test {
  protected:
    TempDir programDir;
    TempDir runtimeDir;  // the runtime directory and the outputs
    std::string program = programDir.file("quorvel");

    void SetUp() override {
        const std::string built = std::string(QUORVEL_BIN_DIR) + "/quorvel";
        ASSERT_TRUE(fs::is_regular_file(built)) << built << " is not built";
        fs::copy_file(built, program);
        fs::permissions(program, fs::perms::owner_all);
        WriteFileBytes(programDir.file("quorvel.cfg"), kSettings);
    }
    std::string output(const std::string& name) const {
        return ReadFileOrEmpty(runtimeDir.file(name));
    }
    std::string config() const { return ReadFileOrEmpty(programDir.file("quorvel.cfg")); }
};

TEST_F(SecondStartTest, SecondStartShowsTheFirstsConsoleAndEndsWithZero) {
    Start first(program, runtimeDir.path(), runtimeDir.file("first.txt"));
    ASSERT_TRUE(first.awaitReady()) << output("first.txt");
    Start second(program, runtimeDir.path(), runtimeDir.file("second.txt"));
    EXPECT_EQ(second.exitStatus(), 0) << output("second.txt");
    EXPECT_NE(output("second.txt").find("Quorvel already runs from " + programDir.path()),
              std::string::npos)
        << output("second.txt");
    EXPECT_TRUE(first.running());
    // The first start was hidden; it saves Minimize=Faux only if it was shown.
    // The request is handled on its event loop, which gives no outward sign:
    // a moment's grace before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.kill(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << output("first.txt");
    EXPECT_NE(config().find("Minimize=Faux\r\n"), std::string::npos) << config();
}

TEST_F(SecondStartTest, KilledStartDoesNotBlockTheNext) {
    {
        Start killed(program, runtimeDir.path(), runtimeDir.file("killed.txt"));
        ASSERT_TRUE(killed.awaitReady()) << output("killed.txt");
        killed.kill(SIGKILL);
    }
    Start next(program, runtimeDir.path(), runtimeDir.file("next.txt"));
    ASSERT_TRUE(next.awaitReady()) << output("next.txt");
    EXPECT_TRUE(next.running());
    next.kill(SIGTERM);
    EXPECT_EQ(next.exitStatus(), 0) << output("next.txt");
}

TEST_F(SecondStartTest, AnotherDirectoryRunsItsOwn) {
    Start first(program, runtimeDir.path(), runtimeDir.file("first.txt"));
    ASSERT_TRUE(first.awaitReady()) << output("first.txt");
    TempDir otherDir;
    fs::copy_file(program, otherDir.file("quorvel"));
    WriteFileBytes(otherDir.file("quorvel.cfg"), kSettings);
    Start other(otherDir.file("quorvel"), runtimeDir.path(), runtimeDir.file("other.txt"));
    EXPECT_TRUE(other.awaitReady()) << output("other.txt");
}

// A first start in an empty directory: the settings hold placeholders.
class FirstStartTest : public SecondStartTest {
  protected:
    void SetUp() override {
        SecondStartTest::SetUp();
        fs::remove(programDir.file("quorvel.cfg"));
    }
};

TEST_F(FirstStartTest, NamesTheSettingsFileToFillIn) {
    Start first(program, runtimeDir.path(), runtimeDir.file("first.txt"));
    ASSERT_TRUE(first.awaitReady()) << output("first.txt");
    const std::string expected =
        "Quorvel is not configured yet: the check page and the FTP "
        "server in " +
        programDir.file("quorvel.cfg") + " are placeholders.";
    const auto deadline = Clock::now() + kPatience;
    while (output("first.txt").find(expected) == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
    }
    EXPECT_NE(output("first.txt").find(expected), std::string::npos) << output("first.txt");
    first.kill(SIGTERM);
    EXPECT_EQ(first.exitStatus(), 0) << output("first.txt");
}

}  // namespace
