// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: which mode each one asks for, and what is answered at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// Feeds argument lists to ParseCommandLine and checks the mode, error, verbose flag and password
// owner it returns, then hands such results to AnswerAtOnce and checks its exit status and what it
// writes. The parsing rules sit in tables, one row per command line, so a new option is mostly a
// new row. AnswerAtOnce writes to the two streams it is given, which lets the tests capture both
// in strings without starting a process. The tests share no state and can run in any order.
TEST(CommandLine, ModesFromArguments) {
    struct Row {
        std::vector<std::string> arguments;
        RunMode mode;
    };
    // Repeating a mode is accepted, but two different ones are Invalid. Help wins over another
    // mode only when the words are known: --check --help gives Help, --bogus --help stays Invalid.
    // Qt's options go with the desktop mode alone, and --verbose needs --once, in either order.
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
        // A word nobody reads is refused, not ignored.
        {{"--version", "x"}, RunMode::Invalid},
        {{"--help", "x"}, RunMode::Invalid},
        {{"-h", "-platform", "xcb"}, RunMode::Invalid},
        {{"x"}, RunMode::Invalid},
        {{"--once", "x"}, RunMode::Invalid},
        {{"-platform", "offscreen", "x"}, RunMode::Invalid},
        {{"-style", "fusion", "-reverse", "-qwindowtitle", "a title"}, RunMode::Desktop},
        {{"-session", "10d2f3"}, RunMode::Desktop},
        {{"--once", "--verbose"}, RunMode::Once},
        {{"--verbose", "--once"}, RunMode::Once},
        {{"--verbose"}, RunMode::Invalid},
        {{"--check", "--verbose"}, RunMode::Invalid},
        {{"--headless", "--verbose"}, RunMode::Invalid},
    };
    for (const Row& row : rows) {
        // The joined words label a failure, since the row itself is not printed.
        std::string shown;
        for (const std::string& a : row.arguments) {
            shown += a + " ";
        }
        CommandLine line = ParseCommandLine(row.arguments);
        EXPECT_EQ(line.mode, row.mode) << shown;
        // This holds in both directions: an Invalid line must carry an error text, and a valid one
        // must carry none.
        EXPECT_EQ(line.error.empty(), row.mode != RunMode::Invalid) << shown << line.error;
        // The expected flag is worked out from the row, not stored in it. For --once --verbose it
        // is true; for --check --verbose the word is there but the mode is Invalid, so the flag
        // must be false.
        const bool verbose = std::find(row.arguments.begin(), row.arguments.end(), "--verbose") !=
                             row.arguments.end();
        EXPECT_EQ(line.verbose, verbose && row.mode == RunMode::Once) << shown;
    }
}

TEST(CommandLine, ThePasswordCommandsChooseWhoseSecret) {
    struct Row {
        std::vector<std::string> arguments;
        RunMode mode;
        SecretOwner secret;
    };
    // With no word after the command the owner is Ftp, the same as naming ftp.
    const Row rows[] = {
        {{"--store-password"}, RunMode::StorePassword, SecretOwner::Ftp},
        {{"--store-password", "ftp"}, RunMode::StorePassword, SecretOwner::Ftp},
        {{"--store-password", "dyndns2"}, RunMode::StorePassword, SecretOwner::Dyndns2},
        {{"--store-password", "dns-update"}, RunMode::StorePassword, SecretOwner::DnsUpdate},
        {{"--forget-password", "dyndns2"}, RunMode::ForgetPassword, SecretOwner::Dyndns2},
        {{"--forget-password", "dns-update"}, RunMode::ForgetPassword, SecretOwner::DnsUpdate},
        // Only right after the command, one word, and only these.
        {{"--store-password", "sftp"}, RunMode::Invalid, SecretOwner::Ftp},
        {{"--store-password", "dyndns2", "dns-update"}, RunMode::Invalid, SecretOwner::Dyndns2},
        {{"dyndns2", "--store-password"}, RunMode::Invalid, SecretOwner::Ftp},
        {{"--once", "dyndns2"}, RunMode::Invalid, SecretOwner::Ftp},
        {{"--store-password", "dyndns2", "--once"}, RunMode::Invalid, SecretOwner::Dyndns2},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& a : row.arguments) {
            shown += a + " ";
        }
        const CommandLine line = ParseCommandLine(row.arguments);
        EXPECT_EQ(line.mode, row.mode) << shown;
        // An Invalid line promises nothing about its owner, so the last column of those rows only
        // fills the struct.
        if (row.mode != RunMode::Invalid) {
            EXPECT_EQ(line.secret, row.secret) << shown;
        }
    }
}

TEST(CommandLine, ArgvSkipsTheProgramName) {
    const char* argv[] = {"/usr/bin/quorvel", "--version"};
    EXPECT_EQ(ParseCommandLine(2, argv).mode, RunMode::Version);
    // Here --once stands in the program name's place, so it is skipped and no argument is left:
    // Desktop. Reading from index 0 would give Once.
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

    // Only the output is emptied between the two answers. The error stream is left alone, so the
    // check for it below covers both help and version.
    out.str("");
    EXPECT_EQ(AnswerAtOnce({RunMode::Version, {}}, out, err), 0);
    EXPECT_EQ(out.str(), VersionText() + "\n");
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(VersionText().rfind("Quorvel ", 0), 0u);
    EXPECT_EQ(err.str(), "");

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--onse"}, std::vector<std::string>{"--version", "x"}}) {
        // The last word is the one at fault in both lists, --onse and x, and the error must name
        // it.
        SCOPED_TRACE(wrong.back());
        out.str("");
        err.str("");
        EXPECT_EQ(AnswerAtOnce(ParseCommandLine(wrong), out, err), kUsageExitStatus);
        EXPECT_EQ(out.str(), "");
        const std::string said = err.str();
        EXPECT_NE(said.find(wrong.back()), std::string::npos) << said;
        // What was wrong, then the usage that says what is right.
        ASSERT_GE(said.size(), UsageText().size());
        // The size assertion has to come first: the sizes are unsigned, so a text shorter than the
        // usage would wrap the subtraction to a huge start and substr would throw.
        EXPECT_EQ(said.substr(said.size() - UsageText().size()), UsageText());
    }

    // Desktop gives no status at all. An empty optional keeps "carry on" apart from 0, which means
    // answered with success.
    EXPECT_EQ(AnswerAtOnce({RunMode::Desktop, {}}, out, err), std::nullopt);
}

// A word with a line break or a terminal's escape is shown escaped, so the
// usage error stays one line that moves no cursor.
TEST(CommandLine, AWrongWordIsShownOnOneLine) {
    for (const std::string& word :
         {std::string("--\n."), std::string("--vers\x1b[2Jion"), "--" + std::string(5000, 'x'),
          std::string("file\nname"), std::string("\x1b]0;title\x07")}) {
        // PrintToString escapes the control characters, so a failing trace does not send them to
        // the terminal either.
        SCOPED_TRACE(::testing::PrintToString(word));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(AnswerAtOnce(ParseCommandLine({word}), out, err), kUsageExitStatus);
        // The message is what stands before the first line break, and the rest must be exactly the
        // usage. A raw break from the word would leave a piece of it in front of the usage and
        // fail the comparison.
        const std::string message = err.str().substr(0, err.str().find('\n'));
        EXPECT_EQ(message.rfind("quorvel: ", 0), 0u) << message;
        EXPECT_EQ(err.str().substr(message.size() + 1), UsageText());
        // The word of 5000 x's must therefore be shortened.
        EXPECT_LT(message.size(), 400u) << message;
        // The unsigned type matters: where char is signed, a byte above 0x7f would be negative and
        // fail the test for control characters.
        for (unsigned char c : message) {
            EXPECT_TRUE(c >= 0x20 && c != 0x7f) << message;
        }
        EXPECT_NE(message.find(" \""), std::string::npos) << message;
    }
}

}  // namespace
