// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: the read-me read once per window, raw bytes, the caret at
// the start, no scroll bars, the text box on the window's outer size; and the
// read-me delivered beside the program.

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <filesystem>

#include "WindowsTestSupport.h"
#include "desktop/FormHelp.h"
#include "desktop/SecondaryWindowsQt.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// Checks the help window by placing a read-me at the path the rig's console gives, calling
// showHelp() and comparing the text box with the bytes written. Texts are compared in Qt's raw
// form, where paragraph breaks stay separator characters, so non-empty expected bytes pass through
// ExpectedRawText first. The read-me has to be on disk before showHelp(), because an open window
// does not pick up later edits. The last test opens no window and scans two copies of the read-me
// byte by byte.
QString Shown(const FormHelp& help) {
    return help.text2()->document()->toRawText();
}

class FormHelpTest : public SecondaryWindowsFixture {
  protected:
    std::string readme() const { return rig.console.location().readmePath(); }
};

TEST_F(FormHelpTest, AMissingReadMeIsCreatedEmpty) {
    windows.showHelp();
    ASSERT_NE(windows.helpWindow(), nullptr);
    EXPECT_TRUE(windows.helpWindow()->isVisible());
    EXPECT_EQ(Shown(*windows.helpWindow()), "");
    ASSERT_TRUE(FileExists(readme()));
    EXPECT_EQ(ReadFileOrEmpty(readme()), "");
}

TEST_F(FormHelpTest, TheReadMeIsReadOncePerWindow) {
    WriteFileBytes(readme(), "first text\r\n");
    windows.showHelp();
    // QPointer turns null by itself when the window object is deleted, so the test can tell a
    // closed window from a destroyed one.
    QPointer<FormHelp> first = windows.helpWindow();
    EXPECT_EQ(Shown(*first), ExpectedRawText("first text\r\n"));

    // Edited while open: the window keeps the old text, also after "?" again.
    WriteFileBytes(readme(), "second text\r\n");
    windows.showHelp();
    EXPECT_EQ(windows.helpWindow(), first.data());
    EXPECT_EQ(Shown(*first), ExpectedRawText("first text\r\n"));

    // Closed and opened again: read anew.
    ASSERT_TRUE(first->close());
    // close() makes the owner forget the window at once, while the object itself lives on until
    // the deferred deletes run below.
    EXPECT_EQ(windows.helpWindow(), nullptr);
    windows.showHelp();
    ASSERT_NE(windows.helpWindow(), nullptr);
    EXPECT_EQ(Shown(*windows.helpWindow()), ExpectedRawText("second text\r\n"));
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
}

// The 2000 rounds of 256 values make 512000 bytes, NULs and lone CR and LF included. In ascending
// order no UTF-8 lead byte is followed by a continuation byte (0xC3 is followed by 0xC4), so no
// two bytes join into one character. The tail would look different if the box took it as HTML.
TEST_F(FormHelpTest, BytesShowAsTheyAreWithTheCaretAtTheStart) {
    std::string bytes;
    for (int round = 0; round < 2000; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    bytes += "\r\n<b>not markup</b> &amp;\r\n";
    WriteFileBytes(readme(), bytes);
    windows.showHelp();
    FormHelp& help = *windows.helpWindow();
    EXPECT_EQ(Shown(help), ExpectedRawText(bytes));
    QTextCursor cursor = help.text2()->textCursor();
    EXPECT_EQ(cursor.position(), 0);
    EXPECT_FALSE(cursor.hasSelection());
    EXPECT_TRUE(help.text2()->isReadOnly());
}

TEST_F(FormHelpTest, ALongReadMeWrapsWithoutScrollBars) {
    std::string text;
    for (int line = 0; line < 400; ++line) {
        for (int part = 0; part < 4; ++part) {
            text +=
                "A rather long line of help text that will not fit in the width of the "
                "window and has to wrap. ";
        }
        text += "\r\n";
    }
    WriteFileBytes(readme(), text);
    windows.showHelp();
    FormHelp& help = *windows.helpWindow();
    // Lets pending resize and layout events run, since scroll bar visibility is settled by them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(help.text2()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(help.text2()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(help.text2()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Wrapped: the first paragraph takes several lines on screen.
    QTextBlock first = help.text2()->document()->firstBlock();
    EXPECT_GT(first.layout()->lineCount(), 1);
}

TEST_F(FormHelpTest, TheTextBoxTakesTheOuterSizeAtAnySize) {
    windows.showHelp();
    FormHelp& help = *windows.helpWindow();
    EXPECT_EQ(help.windowTitle(), "Read me");
    for (QSize size : {QSize(705, 379), QSize(200, 50), QSize(3, 2), QSize(1, 1)}) {
        help.resize(size);
        QCoreApplication::processEvents();
        // The expected size comes from the frame the window really has, not from the size asked
        // for, as a platform may refuse very small windows.
        EXPECT_EQ(help.text2()->geometry(), QRect(QPoint(0, 0), help.frameGeometry().size()));
    }
}

TEST_F(FormHelpTest, AReadMeThatCannotBeOpenedLeavesTheWindowEmpty) {
    std::filesystem::create_directory(readme());  // a directory where the file should be
    // Capturing has to start before showHelp(), which writes the complaint, and end before the
    // first ASSERT, which could leave the test early.
    testing::internal::CaptureStderr();
    windows.showHelp();
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(windows.helpWindow(), nullptr);
    EXPECT_EQ(Shown(*windows.helpWindow()), "");
    EXPECT_NE(said.find(readme()), std::string::npos) << said;
}

// The read-me the build puts beside the program.
TEST(DeliveredReadMe, IsPlainAsciiWithCrLfLinesAndNamesEverySetting) {
    for (const std::string& path : {std::string(QUORVEL_SOURCE_DIR) + "/resources/Readme.txt",
                                    std::string(QUORVEL_BIN_DIR) + "/Readme.txt"}) {
        SCOPED_TRACE(path);
        std::string text = ReadFileOrEmpty(path);
        // Also guards the substr below: with fewer than two bytes, size() - 2 would wrap round to
        // a huge position.
        ASSERT_GT(text.size(), 2000u);
        for (size_t i = 0; i < text.size(); ++i) {
            // Unsigned, so that a byte such as 0xE9 is reported as 233 and not as -23.
            auto byte = static_cast<unsigned char>(text[i]);
            if (byte == '\n') {
                // CR and LF are checked from both sides, so "\n" alone, "\r" alone and "\n\r" all
                // fail. The index tests keep the look back and the look ahead inside the text.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at byte " << i;
            } else if (byte == '\r') {
                ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
            } else {
                // Tabs fail here too: 0x09 lies below 0x20.
                ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int(byte) << " at " << i;
            }
        }
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (const char* name :
             {"[HTTP]",     "Remote file",   "[FTP]",       "Domain Name",     "Login",
              "Password",   "FTP directory", "[Settings]",  "TTimer",          "PositionH",
              "PositionV",  "Start Auto",    "Save Log",    "Minimize",        "Vrai",
              "Faux",       "quorvel.cfg",   "IP_Actu.php", "quorvel Log.txt", "Readme.txt",
              "REMOTE_ADDR"}) {
            // EXPECT rather than ASSERT, so one run lists all the missing names. The search is
            // case-sensitive.
            EXPECT_NE(text.find(name), std::string::npos) << name;
        }
    }
}

}  // namespace
