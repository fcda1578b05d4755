// The read-me reads well in the help window's proportional font: paragraphs,
// no columns lined up with spaces (they fall apart in such a font).
#include <gtest/gtest.h>

#include <string>

#include "fixtures/TempDir.h"

namespace {

TEST(ReadMeLayout, ParagraphsAndNoColumnsOfSpaces) {
    const std::string text =
        ReadFileOrEmpty(std::string(QUORVEL_SOURCE_DIR) + "/resources/Readme.txt");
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
