// SPDX-License-Identifier: GPL-3.0-or-later
// The log window: its source, the bytes it shows, the caret, Timer1, the
// size of its text box, and files it cannot read.

#include <sys/stat.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>

#include "WindowsTestSupport.h"
#include "desktop/FormLog.h"
#include "desktop/SecondaryWindowsQt.h"
#include "desktop/WindowSupport.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

using namespace std::string_literals;

namespace {

// Checks which source the log window reads, how its bytes turn into text, where the caret ends up
// and when Timer1 runs. Tests set SauverLog and LogDirect on the rig's console, put a file at
// logPath() and hand the console's logView() to the window. Most go through `windows`, which owns
// the window and can show, toggle or reload it; others build a FormLog directly to look at it
// before it is shown. A changed source reaches an open window through InitText, so tests call
// logInitText() after changing one.
QString Shown(const FormLog& log) {
    return log.text1()->document()->toRawText();
}

// Both conditions are needed: a selection dragged to the end also has its position there, but its
// anchor elsewhere.
bool CaretAtEnd(const FormLog& log) {
    QTextCursor cursor = log.text1()->textCursor();
    return cursor.atEnd() && !cursor.hasSelection();
}

class FormLogTest : public SecondaryWindowsFixture {
  protected:
    std::string logPath() const { return rig.console.location().logPath(); }
};

TEST_F(FormLogTest, OnlyTheExactTextVraiShowsTheLogFile) {
    // File and memory hold different texts, so the text shown tells which source was read.
    WriteFileBytes(logPath(), "from the file\r\n");
    rig.console.LogDirect = "from memory\r\n";
    struct Row {
        const char* saveLog;
        bool file;
    };
    // One visible window throughout: each InitText switches the source at once.
    windows.showLog(rig.console.logView());
    // The match is exact: case, a trailing blank and other words for yes all select memory. "Vrai"
    // comes again at the end to show that the switch back to the file works too.
    for (Row row : {Row{"Vrai", true}, Row{"Faux", false}, Row{"", false}, Row{"vrai", false},
                    Row{"VRAI", false}, Row{"Vrai ", false}, Row{"True", false}, Row{"1", false},
                    Row{"Vrai", true}}) {
        SCOPED_TRACE(row.saveLog);
        rig.console.SauverLog = row.saveLog;
        windows.logInitText(rig.console.logView());
        ASSERT_NE(windows.logWindow(), nullptr);
        EXPECT_EQ(Shown(*windows.logWindow()),
                  ExpectedRawText(row.file ? "from the file\r\n" : "from memory\r\n"));
    }
}

TEST_F(FormLogTest, SaveLogOnWithoutLogFileCreatesItEmptyWhenShown) {
    rig.console.SauverLog = "Vrai";
    rig.console.LogDirect = "from memory\r\n";
    // Built directly and left hidden, so that the file can be checked between construction and
    // show().
    FormLog log(logPath(), rig.console.logView());
    EXPECT_FALSE(FileExists(logPath())) << "the hidden window touched the file";
    log.show();
    EXPECT_EQ(Shown(log), "");
    ASSERT_TRUE(FileExists(logPath()));
    EXPECT_EQ(ReadFileOrEmpty(logPath()), "");
}

TEST_F(FormLogTest, SaveLogOffLeavesTheLogFileAlone) {
    rig.console.SauverLog = "Faux";
    FormLog log(logPath(), rig.console.logView());
    EXPECT_FALSE(FileExists(logPath()));
}

TEST_F(FormLogTest, EveryByteValueShowsAsOneCharacter) {
    std::string bytes;
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    // The s suffix keeps the two NULs at the end; a plain C string would stop at the first. The
    // tail adds a CRLF pair, a lone CR and a lone LF to the 256 single values.
    bytes += "\r\nend\rx\n\0\0"s;
    for (const char* saveLog : {"Vrai", "Faux"}) {
        SCOPED_TRACE(saveLog);
        // File and memory get the same bytes, so one expected text serves both settings.
        WriteFileBytes(logPath(), bytes);
        rig.console.LogDirect = bytes;
        rig.console.SauverLog = saveLog;
        FormLog log(logPath(), rig.console.logView());
        log.show();
        EXPECT_EQ(Shown(log), ExpectedRawText(bytes));
        // The file is read, never changed.
        EXPECT_EQ(ReadFileOrEmpty(logPath()), bytes);
    }
}

TEST_F(FormLogTest, LogOfSeveralRunsShowsWholeWithTheCaretAfterIt) {
    std::string runs;
    for (int entry = 0; entry < 300; ++entry) {
        runs += "Start : \r\n22/12/26  09:05:07 - IP = 1.2.3." + std::to_string(entry) + "\r\n";
    }
    WriteFileBytes(logPath(), runs);
    rig.console.SauverLog = "Vrai";
    windows.showLog(rig.console.logView());
    FormLog& log = *windows.logWindow();
    EXPECT_EQ(Shown(log), ExpectedRawText(runs));
    EXPECT_TRUE(CaretAtEnd(log));

    // The user puts the caret elsewhere; the next InitText takes it back.
    QTextCursor cursor = log.text1()->textCursor();
    // The first call moves caret and anchor to 5, the second only the caret to 20, leaving 15
    // characters selected. textCursor() hands out a copy, so nothing changes in the box until
    // setTextCursor().
    cursor.setPosition(5);
    cursor.setPosition(20, QTextCursor::KeepAnchor);
    log.text1()->setTextCursor(cursor);
    windows.logInitText(rig.console.logView());
    EXPECT_TRUE(CaretAtEnd(log));
}

TEST_F(FormLogTest, TheTimerRunsOnlyWhileShownAndStopsAtItsFirstTickThere) {
    rig.console.LogDirect = "one\r\ntwo\r\n";
    // Moves the caret away from the end, so that finding it there later proves the tick did the
    // work and not the load before it.
    auto caretToStart = [](FormLog& log) {
        QTextCursor cursor = log.text1()->textCursor();
        cursor.setPosition(0);
        log.text1()->setTextCursor(cursor);
    };
    // Shown at once: the load's timer takes the caret to the end and stops.
    windows.showLog(rig.console.logView());
    // This reference stays good for the whole test, because toggleLog() hides a visible window and
    // does not destroy it.
    FormLog& log = *windows.logWindow();
    EXPECT_TRUE(log.timer1().isActive());
    EXPECT_EQ(log.timer1().interval(), 100);
    caretToStart(log);
    // Waits for the timer to stop itself; the test does not stop it, so a timer that kept
    // repeating would fail here.
    ASSERT_TRUE(WaitFor([&] { return !log.timer1().isActive(); }));
    EXPECT_TRUE(CaretAtEnd(log));

    // An InitText while hidden leaves the timer off until the window shows;
    // then the real timer's first tick does its work and stops it.
    windows.toggleLog(rig.console.logView());
    ASSERT_FALSE(log.isVisible());
    windows.logInitText(rig.console.logView());
    EXPECT_FALSE(log.timer1().isActive()) << "a hidden log window must not wake the program";
    windows.showLog(rig.console.logView());
    EXPECT_TRUE(log.timer1().isActive());
    caretToStart(log);
    ASSERT_TRUE(WaitFor([&] { return !log.timer1().isActive(); }));
    EXPECT_TRUE(CaretAtEnd(log));

    // Hidden before its tick: paused while hidden, running again when shown.
    windows.logInitText(rig.console.logView());
    EXPECT_TRUE(log.timer1().isActive());
    windows.toggleLog(rig.console.logView());
    EXPECT_FALSE(log.timer1().isActive());
    windows.toggleLog(rig.console.logView());
    EXPECT_TRUE(log.timer1().isActive());
    // Calls the handler directly, which saves waiting out the interval and shows that the handler
    // itself stops the timer.
    log.Timer1_Timer();
    EXPECT_FALSE(log.timer1().isActive());

    // Without an InitText since its last tick, a show starts nothing.
    windows.toggleLog(rig.console.logView());
    // One toggle hides the window, the next shows it again. The last tick used up the pending
    // work, so this show has none to resume.
    windows.toggleLog(rig.console.logView());
    EXPECT_FALSE(log.timer1().isActive());
}

TEST(LogTextBoxSize, FourHundredTwipsOffTheHeightTwoHundredOffTheWidthNeverNegative) {
    struct Row {
        QSize outer;
        float twipsPerPixel;
        QSize box;
    };
    // Worked through for the first row: 288 * 15 = 4320 twips, less 200 is 4120, and 4120 / 15 =
    // 274.67 gives 275; 438 * 15 = 6570, less 400 is 6170, which gives 411. Results round to the
    // nearest pixel, so 10 twips left become 1 pixel and 5 become 0. A side smaller than its
    // deduction gives 0, apart from the other side.
    for (Row row : {
             Row{{288, 438}, 15.0f, {275, 411}},  // the designed size at 96 DPI
             Row{{100, 100}, 12.0f, {83, 67}},    // 120 DPI
             Row{{14, 27}, 15.0f, {1, 0}},        // 10 and 5 twips left
             Row{{13, 26}, 15.0f, {0, 0}},        // below 200 and 400 twips
             Row{{1, 1}, 15.0f, {0, 0}}, Row{{0, 0}, 15.0f, {0, 0}},
             Row{{500, 20}, 15.0f, {487, 0}},  // wide but flat
         }) {
        SCOPED_TRACE(testing::Message() << row.outer.width() << "x" << row.outer.height());
        EXPECT_EQ(LogTextBoxSize(row.outer, row.twipsPerPixel, row.twipsPerPixel), row.box);
    }
}

TEST_F(FormLogTest, TheTextBoxFollowsTheWindowDownToNothing) {
    windows.showLog(rig.console.logView());
    FormLog& log = *windows.logWindow();
    // Read from the window, since the factor depends on the screen's DPI: 15 at 96 DPI, 12 at 120.
    float tppX = TwipsPerPixelX(&log);
    float tppY = TwipsPerPixelY(&log);
    for (QSize size : {QSize(400, 500), QSize(20, 20), QSize(1, 1), QSize(300, 10)}) {
        log.resize(size);
        QCoreApplication::processEvents();
        SCOPED_TRACE(testing::Message()
                     << log.frameGeometry().width() << "x" << log.frameGeometry().height());
        // Compares with the frame the window ended up with, which may differ from the size asked
        // for.
        EXPECT_EQ(log.text1()->geometry(),
                  QRect(QPoint(0, 0), LogTextBoxSize(log.frameGeometry().size(), tppX, tppY)));
        EXPECT_GE(log.text1()->width(), 0);
        EXPECT_GE(log.text1()->height(), 0);
    }
}

TEST_F(FormLogTest, ALargeLogWithNulAndStrayBytesShows) {
    // Just under the most the window shows, so all of it shows.
    std::string bytes(kShownLogBytes - 1, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char& byte : bytes) {
        // Stray bytes only: none that could start a valid UTF-8 character.
        const auto value = random.bounded(256);
        // Lead bytes 0xC2 to 0xF4 become 0xFF, which is not valid in UTF-8. Continuation bytes may
        // stay, as without a lead byte they form no character.
        byte = static_cast<char>(value >= 0xC2 && value <= 0xF4 ? 0xFF : value);
    }
    // Replaces 300000 bytes by as many, so the total stays one byte under the limit.
    bytes.replace(1000, 300000, 300000, 'A');  // one very long line as well
    WriteFileBytes(logPath(), bytes);
    rig.console.SauverLog = "Vrai";
    windows.showLog(rig.console.logView());
    FormLog& log = *windows.logWindow();
    EXPECT_EQ(Shown(log), ExpectedRawText(bytes));
    EXPECT_TRUE(CaretAtEnd(log));
}

TEST_F(FormLogTest, ALogLargerThanAMebibyteShowsItsLastLinesUnderANote) {
    // The notes end in a paragraph separator because Shown() returns raw text, where that
    // character marks the line break.
    const QString fileNote = "(Older entries are in the log file " +
                             QString::fromStdString(logPath()) + ".)" +
                             QChar(QChar::ParagraphSeparator);
    const QString memoryNote =
        "(Older entries of this run are not shown.)" + QString(QChar::ParagraphSeparator);
    // Numbered entries of one size, 3 MiB in all. The last mebibyte begins on
    // an entry's first line (64), inside it (65: the window starts with its
    // second line) or inside its second line (100: with the next entry).
    for (std::size_t entrySize : {64u, 65u, 100u}) {
        SCOPED_TRACE(entrySize);
        const std::string firstLine = "Start : \r\n";
        auto entry = [&](std::size_t n) {
            std::string text =
                firstLine + "22/12/26  09:05:07 - IP = 192.0.2.1 #" + std::to_string(n);
            // Dots fill the entry up to entrySize with its CRLF. The text before them is at most
            // 52 bytes (10 for the first line, 37 up to the #, 5 digits), so even size 64 leaves
            // the unsigned subtraction above zero.
            return text + std::string(entrySize - text.size() - 2, '.') + "\r\n";
        };
        std::string file;
        // Rounds down to whole entries: size 65 gives 48395 entries, or 3145675 bytes, slightly
        // under 3 MiB.
        const std::size_t count = 3 * kShownLogBytes / entrySize;
        for (std::size_t n = 0; n < count; ++n) {
            file += entry(n);
        }
        ASSERT_EQ(file.size(), count * entrySize);
        // The first line start at or after the last mebibyte's first byte.
        const std::size_t from = file.size() - kShownLogBytes;
        // How far into an entry the last mebibyte begins: 0 for size 64, 4 for size 65 and 24 for
        // size 100.
        const std::size_t into = from % entrySize;
        // With into at 4, the next line start is the entry's second line, 10 bytes into it, so
        // start is from + 6. With into at 24 both line starts have passed, and start moves to the
        // next entry, from + 76. An offset of exactly 10 is itself a line start and keeps from.
        const std::size_t start = into == 0                  ? from
                                  : into <= firstLine.size() ? from - into + firstLine.size()
                                                             : from - into + entrySize;
        const QString expected = ExpectedRawText(file.substr(start));

        for (const char* saveLog : {"Vrai", "Faux"}) {
            SCOPED_TRACE(saveLog);
            WriteFileBytes(logPath(), file);
            rig.console.LogDirect = file;
            rig.console.SauverLog = saveLog;
            windows.showLog(rig.console.logView());
            // The same window serves all rows, so the new source has to be loaded into it
            // explicitly.
            windows.logInitText(rig.console.logView());
            const QString shown = Shown(*windows.logWindow());
            const QString& note = std::string(saveLog) == "Vrai" ? fileNote : memoryNote;
            EXPECT_TRUE(shown.startsWith(note)) << shown.left(120).toStdString();
            // A plain comparison in EXPECT_TRUE, so that a failure prints 120 characters and not
            // two texts of about a mebibyte.
            EXPECT_TRUE(shown.mid(note.size()) == expected)
                << shown.mid(note.size(), 120).toStdString();
            EXPECT_TRUE(CaretAtEnd(*windows.logWindow()));
        }
    }
}

TEST_F(FormLogTest, ALogFileThatCannotBeOpenedLeavesTheWindowEmptyAndSaysSoOnce) {
    struct Case {
        const char* name;
        std::function<ProgramLocation()> setUp;
    };
    TempDir other;
    // The obstacles are made only when setUp runs in the loop. Base names differ, so the cases can
    // share one directory without meeting each other's files.
    std::vector<Case> cases = {
        {"program directory missing",
         [&] {
             return ProgramLocation{other.file("gone"), "quorvel"};
         }},
        {"a directory in the file's place",
         [&] {
             std::filesystem::create_directory(other.file("dir Log.txt"));
             return ProgramLocation{other.path(), "dir"};
         }},
        {"a fifo in the file's place",
         [&] {
             ::mkfifo(other.file("fifo Log.txt").c_str(), 0600);
             // No process writes to this fifo, so an ordinary blocking open for reading would hang
             // the test; the window has to give up on it instead.
             return ProgramLocation{other.path(), "fifo"};
         }},
        // Its target is not made for it.
        {"a dangling link in the file's place",
         [&] {
             std::filesystem::create_symlink(other.file("nowhere.txt"), other.file("link Log.txt"));
             return ProgramLocation{other.path(), "link"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramLocation where = c.setUp();
        ConsoleRig broken(where.directory, where.baseName);
        FormConsole& console = broken.console;
        console.SauverLog = "Vrai";
        console.LogDirect = "from memory\r\n";
        testing::internal::CaptureStderr();
        {
            // The inner scope destroys the window before the capture is read, so output from its
            // whole life counts. Memory holds text that must not appear in place of the file's.
            FormLog log(where.logPath(), console.logView());
            log.show();
            log.InitText(console.logView());
            EXPECT_EQ(Shown(log), "");
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(where.logPath()), std::string::npos) << said;
        // Said once, though the file was tried twice.
        EXPECT_EQ(said.find(where.logPath()), said.rfind(where.logPath())) << said;
    }
    // Opening a dangling link with permission to create would make its target, so the target's
    // absence shows that this did not happen.
    EXPECT_FALSE(FileExists(other.file("nowhere.txt")));
}

TEST_F(FormLogTest, AReadOnlyLogFileIsStillShown) {
    WriteFileBytes(logPath(), "kept\r\n");
    ::chmod(logPath().c_str(), 0444);
    // Permission bits do not hold root back, so the read-only case cannot be set up for it.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    rig.console.SauverLog = "Vrai";
    // Compared without show(): construction already reads an existing file, and only creating a
    // missing one waits until the window is shown.
    FormLog log(logPath(), rig.console.logView());
    EXPECT_EQ(Shown(log), ExpectedRawText("kept\r\n"));
}

TEST_F(FormLogTest, TheCloseBoxDestroysTheWindowAndTheNextUseBuildsANewOne) {
    rig.console.LogDirect = "first\r\n";
    windows.showLog(rig.console.logView());
    QPointer<FormLog> first = windows.logWindow();
    ASSERT_TRUE(first->close());
    // The owner lets go of the window on close, before the object is deleted; only the deferred
    // deletes turn `first` null.
    EXPECT_EQ(windows.logWindow(), nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    // The new window's load step reads the current source.
    rig.console.LogDirect = "second\r\n";
    // With no window left, the toggle builds one and shows it, instead of hiding anything.
    windows.toggleLog(rig.console.logView());
    ASSERT_NE(windows.logWindow(), nullptr);
    EXPECT_TRUE(windows.logWindow()->isVisible());
    EXPECT_EQ(Shown(*windows.logWindow()), ExpectedRawText("second\r\n"));
}

TEST_F(FormLogTest, TheWindowLooksAsDesigned) {
    windows.showLog(rig.console.logView());
    FormLog& log = *windows.logWindow();
    EXPECT_EQ(log.windowTitle(), "Quorvel - Log");
    EXPECT_TRUE(log.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(log.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(log.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The designed size is kept in twips and converted for the window's screen: at 15 twips per
    // pixel, 4320 by 6570 is 288 by 438 pixels.
    EXPECT_EQ(log.size(), QSize(TwipsToPixelsX(&log, 4320), TwipsToPixelsY(&log, 6570)));
    EXPECT_TRUE(log.text1()->isReadOnly());
    EXPECT_EQ(log.text1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log.text1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

}  // namespace
