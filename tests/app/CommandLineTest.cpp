// The command line: which mode each one asks for, and what is answered at once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

TEST(CommandLine, ModesFromArguments) {
    struct Row {
        std::vector<std::string> arguments;
        RunMode mode;
    };
    const Row rows[] = {
        {{}, RunMode::Desktop},
        {{"-platform", "offscreen"}, RunMode::Desktop},  // Qt's own, passed on
        {{"--headless"}, RunMode::Headless},
        {{"--once"}, RunMode::Once},
        {{"--once", "--once"}, RunMode::Once},
        {{"--check"}, RunMode::Check},
        {{"--help"}, RunMode::Help},
        {{"-h"}, RunMode::Help},
        {{"--version"}, RunMode::Version},
        {{"--check", "--help"}, RunMode::Help},
        {{"--bogus", "--help"}, RunMode::Invalid},
        {{"--onse"}, RunMode::Invalid},
        {{"--"}, RunMode::Invalid},
        {{"--once", "--check"}, RunMode::Invalid},
        {{"--headless", "-platform", "xcb"}, RunMode::Invalid},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& a : row.arguments) {
            shown += a + " ";
        }
        CommandLine line = ParseCommandLine(row.arguments);
        EXPECT_EQ(line.mode, row.mode) << shown;
        EXPECT_EQ(line.error.empty(), row.mode != RunMode::Invalid) << shown << line.error;
    }
}

TEST(CommandLine, ArgvSkipsTheProgramName) {
    const char* argv[] = {"/usr/bin/quorvel", "--version"};
    EXPECT_EQ(ParseCommandLine(2, argv).mode, RunMode::Version);
    const char* alone[] = {"--once"};
    EXPECT_EQ(ParseCommandLine(1, alone).mode, RunMode::Desktop);
}

TEST(CommandLine, HelpVersionAndErrorsAreAnsweredAtOnce) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(AnswerAtOnce({RunMode::Help, {}}, out, err), 0);
    EXPECT_EQ(out.str(), UsageText());
    for (const char* option : {"--headless", "--once", "--check", "--version"}) {
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    }

    out.str("");
    EXPECT_EQ(AnswerAtOnce({RunMode::Version, {}}, out, err), 0);
    EXPECT_EQ(out.str(), VersionText() + "\n");
    EXPECT_EQ(VersionText().rfind("Quorvel ", 0), 0u);
    EXPECT_EQ(err.str(), "");

    out.str("");
    EXPECT_EQ(AnswerAtOnce(ParseCommandLine({"--onse"}), out, err), kUsageExitStatus);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("--onse"), std::string::npos) << err.str();

    EXPECT_EQ(AnswerAtOnce({RunMode::Desktop, {}}, out, err), std::nullopt);
}

// A word with a line break or a terminal's escape is shown escaped, so the
// usage error stays one line that moves no cursor.
TEST(CommandLine, AnUnknownOptionIsShownOnOneLine) {
    for (const std::string& word :
         {std::string("--\n."), std::string("--vers\x1b[2Jion"), "--" + std::string(5000, 'x')}) {
        SCOPED_TRACE(::testing::PrintToString(word));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(AnswerAtOnce(ParseCommandLine({word}), out, err), kUsageExitStatus);
        std::string message = err.str();
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(message.back(), '\n');
        message.pop_back();
        EXPECT_LT(message.size(), 400u) << message;
        for (unsigned char c : message) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << message;
        }
        EXPECT_NE(message.find("unknown option \"--"), std::string::npos) << message;
    }
}

}  // namespace
