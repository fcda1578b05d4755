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
        {{"--store-password"}, RunMode::StorePassword},
        {{"--forget-password"}, RunMode::ForgetPassword},
        {{"--store-password", "--once"}, RunMode::Invalid},
        {{"--forget-password", "--store-password"}, RunMode::Invalid},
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
    for (const char* option : {"--headless", "--once", "--check", "--store-password",
                               "--forget-password", "--version"}) {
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

}  // namespace
