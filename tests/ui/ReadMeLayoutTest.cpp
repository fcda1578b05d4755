// SPDX-License-Identifier: GPL-3.0-or-later
// The read-me reads well in the help window's proportional font: paragraphs,
// no columns lined up with spaces (they fall apart in such a font).
#include <gtest/gtest.h>

#include <string>

#include "fixtures/TempDir.h"

namespace {

void ExpectParagraphs(const std::string& text);

TEST(ReadMeLayout, ParagraphsAndNoColumnsOfSpaces) {
    for (const char* name : {"Readme.txt", "Readme.fr.txt"}) {
        SCOPED_TRACE(name);
        ExpectParagraphs(ReadFileOrEmpty(std::string(QUORVEL_SOURCE_DIR) + "/resources/" + name));
    }
}

TEST(ReadMeLayout, TheFrenchOneEndsItsLinesAsTheEnglishOne) {
    const std::string french =
        ReadFileOrEmpty(std::string(QUORVEL_SOURCE_DIR) + "/resources/Readme.fr.txt");
    ASSERT_FALSE(french.empty());
    std::size_t lines = 0;
    for (std::size_t at = french.find('\n'); at != std::string::npos;
         at = french.find('\n', at + 1)) {
        EXPECT_TRUE(at > 0 && french[at - 1] == '\r') << "a line without its CR at byte " << at;
        ++lines;
    }
    EXPECT_GT(lines, 100u);
}

void ExpectParagraphs(const std::string& text) {
    ASSERT_FALSE(text.empty());
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        ++lineNumber;
        start = end + 2;
        // Examples (code, settings lines) are indented by four spaces and
        // shown as they are; everything else is running text.
        if (line.rfind("    ", 0) == 0) {
            continue;
        }
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            continue;
        }
        EXPECT_EQ(line.find("   ", first), std::string::npos)
            << "line " << lineNumber << " lines up columns: " << line;
    }
}

TEST(ReadMeLayout, TellsOfWhatTheUserControls) {
    const std::string text =
        ReadFileOrEmpty(std::string(QUORVEL_SOURCE_DIR) + "/resources/Readme.txt");
    for (const char* words :
         {"Settings...", "Test", "Check now", "Notifications", "F10", "not configured yet",
          "ftpes://", "sftp://", "CA file", "Key file", "Passive", "Notify", "Start at login"}) {
        EXPECT_NE(text.find(words), std::string::npos) << words;
    }
}

}  // namespace
