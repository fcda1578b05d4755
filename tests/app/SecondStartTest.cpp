// SPDX-License-Identifier: GPL-3.0-or-later
// Starts of the real program on Qt's offscreen platform: two from one
// directory (the second shows the first one's console and ends; a killed first
// start does not block the next), and a first start that says what to set up.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(10);

// Configured, hidden at start, not checking: nothing but the window can change.
const std::string kSettings =
    "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain Name=127.0.0.1:9\r\n"
    "Login=u\r\nPassword=p\r\nFTP directory=/\r\n[Settings]\r\nTTimer=60\r\nMinimize=Vrai\r\n";

// Starts of the program copies beside the fixture's, all with one home and
// so one runtime directory.
class SecondStartTest : public testing::Test {
  protected:
    ProgramProcess program;
    using Share = ProgramProcess::Share;

    void SetUp() override { WriteFileBytes(program.file("quorvel.cfg"), kSettings); }
    std::string config() const { return ReadFileOrEmpty(program.file("quorvel.cfg")); }

    static void Start(ProgramProcess& process) { process.start({}, {ProgramProcess::kOffscreen}); }
    // Waits until it holds its program directory's lock: a start after it is
    // the second.
    static bool AwaitReady(ProgramProcess& process) { return process.awaitHoldsLock(kPatience); }
};

TEST_F(SecondStartTest, SecondStartShowsTheFirstsConsoleAndEndsWithZero) {
    ProgramProcess& first = program;
    Start(first);
    ASSERT_TRUE(AwaitReady(first)) << first.output();
    ProgramProcess second(program, Share::HomeAndProgram);
    Start(second);
    EXPECT_EQ(second.wait(kPatience), 0) << second.output();
    EXPECT_NE(second.output().find("Quorvel already runs from " + program.directory()),
              std::string::npos)
        << second.output();
    EXPECT_TRUE(first.running());
    // The first start was hidden; it saves Minimize=Faux only if it was shown.
    // The request is handled on its event loop, which gives no outward sign:
    // a moment's grace before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(first.stop(SIGTERM, kPatience), 0) << first.output();
    EXPECT_NE(config().find("Minimize=Faux\r\n"), std::string::npos) << config();
}

// A runtime directory too long for a socket's path: the second start still
// reaches the first, and does not take the desktop for the service.
TEST_F(SecondStartTest, ARuntimeDirectoryTooLongForASocketStillShowsTheFirstsConsole) {
    const std::string deep = program.home() + "/" + std::string(110, 'r');
    ASSERT_TRUE(fs::create_directory(deep));
    fs::permissions(deep, fs::perms::owner_all);
    const std::vector<std::string> environment{ProgramProcess::kOffscreen,
                                               "XDG_RUNTIME_DIR=" + deep};
    ProgramProcess& first = program;
    first.start({}, environment);
    ASSERT_TRUE(AwaitReady(first)) << first.output();
    ASSERT_TRUE(AwaitCondition(
        [&] {
            for (const auto& entry : fs::directory_iterator(deep)) {
                if (entry.is_socket()) {
                    return true;
                }
            }
            return false;
        },
        kPatience))
        << first.output();
    ProgramProcess second(program, Share::HomeAndProgram);
    second.start({}, environment);
    EXPECT_EQ(second.wait(kPatience), 0) << second.output();
    EXPECT_NE(second.output().find("its console is shown"), std::string::npos) << second.output();
    EXPECT_EQ(second.output().find("without a window"), std::string::npos) << second.output();
    EXPECT_EQ(first.stop(SIGTERM, kPatience), 0) << first.output();
}

TEST_F(SecondStartTest, KilledStartDoesNotBlockTheNext) {
    {
        ProgramProcess killed(program, Share::HomeAndProgram);
        Start(killed);
        ASSERT_TRUE(AwaitReady(killed)) << killed.output();
        killed.stop(SIGKILL, kPatience);
    }
    ProgramProcess next(program, Share::HomeAndProgram);
    Start(next);
    ASSERT_TRUE(AwaitReady(next)) << next.output();
    EXPECT_TRUE(next.running());
    EXPECT_EQ(next.stop(SIGTERM, kPatience), 0) << next.output();
}

TEST_F(SecondStartTest, AnotherDirectoryRunsItsOwn) {
    ProgramProcess& first = program;
    Start(first);
    ASSERT_TRUE(AwaitReady(first)) << first.output();
    ProgramProcess other(program, Share::Home);
    WriteFileBytes(other.file("quorvel.cfg"), kSettings);
    Start(other);
    EXPECT_TRUE(AwaitReady(other)) << other.output();
}

// A first start in an empty directory: the settings hold placeholders.
class FirstStartTest : public SecondStartTest {
  protected:
    void SetUp() override {
        SecondStartTest::SetUp();
        fs::remove(program.file("quorvel.cfg"));
    }
};

TEST_F(FirstStartTest, NamesTheSettingsFileToFillIn) {
    ProgramProcess& first = program;
    Start(first);
    ASSERT_TRUE(AwaitReady(first)) << first.output();
    const std::string expected =
        "Quorvel is not configured yet: the check page and the FTP "
        "server in " +
        program.file("quorvel.cfg") + " are placeholders.";
    AwaitCondition([&] { return first.output().find(expected) != std::string::npos; }, kPatience);
    EXPECT_NE(first.output().find(expected), std::string::npos) << first.output();
    EXPECT_EQ(first.stop(SIGTERM, kPatience), 0) << first.output();
}

}  // namespace
