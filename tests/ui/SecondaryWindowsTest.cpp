// SPDX-License-Identifier: GPL-3.0-or-later
// The owner of the log, help and About windows: created on first use, shown,
// toggled, and unloaded in order.

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <functional>

#include "WindowsTestSupport.h"
#include "desktop/SecondaryWindowsQt.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

class SecondaryWindowsTest : public SecondaryWindowsFixture {
  protected:
    QString logText() const { return windows.logWindow()->text1()->toPlainText(); }
};

TEST_F(SecondaryWindowsTest, UnloadingWindowsNeverLoadedDoesNothing) {
    rig.console.SauverLog = "Vrai";
    windows.unloadAll();
    EXPECT_EQ(windows.logWindow(), nullptr);
    EXPECT_EQ(windows.helpWindow(), nullptr);
    EXPECT_EQ(windows.aboutWindow(), nullptr);
    // Nothing was created on the way, so nothing was read or written.
    EXPECT_FALSE(FileExists(rig.console.location().logPath()));
    EXPECT_FALSE(FileExists(rig.console.location().readmePath()));
}

TEST_F(SecondaryWindowsTest, UnloadAllDestroysAboutThenLogThenHelp) {
    windows.showHelp();
    windows.showLog(rig.console.logView());
    windows.showAbout();
    std::vector<std::string> order;
    QObject::connect(windows.aboutWindow(), &QObject::destroyed, [&] { order.push_back("About"); });
    QObject::connect(windows.logWindow(), &QObject::destroyed, [&] { order.push_back("log"); });
    QObject::connect(windows.helpWindow(), &QObject::destroyed, [&] { order.push_back("help"); });
    windows.unloadAll();
    EXPECT_EQ(order, (std::vector<std::string>{"About", "log", "help"}));
    EXPECT_EQ(windows.logWindow(), nullptr);
    EXPECT_EQ(windows.helpWindow(), nullptr);
    EXPECT_EQ(windows.aboutWindow(), nullptr);

    // Only the About window was open: the others are skipped.
    windows.showAbout();
    windows.unloadAll();
    EXPECT_EQ(windows.aboutWindow(), nullptr);
}

TEST_F(SecondaryWindowsTest, InitTextBuildsNoWindowButTheFirstShowHasItsText) {
    rig.console.LogDirect = "before\r\n";
    windows.logInitText(rig.console.logView());
    EXPECT_EQ(windows.logWindow(), nullptr) << "built when first shown";

    // Shown later, it holds what that InitText gave it, as a window loaded
    // hidden then would: showing does not refresh it.
    rig.console.LogDirect = "before\r\nafter\r\n";
    windows.showLog(rig.console.logView());
    ASSERT_NE(windows.logWindow(), nullptr);
    EXPECT_TRUE(windows.logWindow()->isVisible());
    EXPECT_EQ(logText(), "before\n");
    windows.logInitText(rig.console.logView());
    EXPECT_EQ(logText(), "before\nafter\n");

    // The file is read when the window shows, never before: the log file
    // may be large, and a program whose log nobody looks at reads none of it.
    windows.unloadAll();
    rig.console.SauverLog = "Vrai";
    WriteFileBytes(rig.console.location().logPath(), "one\r\n");
    windows.logInitText(rig.console.logView());
    WriteFileBytes(rig.console.location().logPath(), "one\r\ntwo\r\n");
    windows.toggleLog(rig.console.logView());
    ASSERT_NE(windows.logWindow(), nullptr);
    EXPECT_EQ(logText(), "one\ntwo\n");

    // Unloading forgets a text never shown.
    windows.unloadAll();
    rig.console.SauverLog = "Faux";
    rig.console.LogDirect = "kept\r\n";
    windows.logInitText(rig.console.logView());
    windows.unloadAll();
    rig.console.LogDirect = "fresh\r\n";
    windows.showLog(rig.console.logView());
    EXPECT_EQ(logText(), "fresh\n");
}

TEST_F(SecondaryWindowsTest, TheLogMenuShowsWhileTheTrayEntryToggles) {
    windows.showLog(rig.console.logView());
    QPointer<FormLog> log = windows.logWindow();
    windows.showLog(rig.console.logView());
    EXPECT_EQ(windows.logWindow(), log.data());
    EXPECT_TRUE(log->isVisible());

    windows.toggleLog(rig.console.logView());
    EXPECT_EQ(windows.logWindow(), log.data());
    EXPECT_FALSE(log->isVisible());
    windows.toggleLog(rig.console.logView());
    EXPECT_EQ(windows.logWindow(), log.data());
    EXPECT_TRUE(log->isVisible());

    // From nothing, the tray entry creates and shows.
    windows.unloadAll();
    windows.toggleLog(rig.console.logView());
    ASSERT_NE(windows.logWindow(), nullptr);
    EXPECT_TRUE(windows.logWindow()->isVisible());
}

TEST_F(SecondaryWindowsTest, TheConsoleDrivesTheWindowsThroughItsMenus) {
    // The real console logic on top of the real windows.
    ConsoleRig real(dir.path(), "quorvel", RigPorts{.windows = &windows});
    FormConsole& console = real.console;
    console.MenuSaveLog_Click();  // Save Log on: no window yet, and nothing read
    EXPECT_EQ(windows.logWindow(), nullptr);
    EXPECT_FALSE(FileExists(console.location().logPath()));
    console.menuLog_Click();
    ASSERT_NE(windows.logWindow(), nullptr);
    EXPECT_TRUE(windows.logWindow()->isVisible());
    EXPECT_TRUE(FileExists(console.location().logPath()));
    console.mpopLog_Click();
    EXPECT_FALSE(windows.logWindow()->isVisible());
    console.Menuhelp_Click();
    ASSERT_NE(windows.helpWindow(), nullptr);
    EXPECT_TRUE(windows.helpWindow()->isVisible());
    console.menuabout_Click();
    ASSERT_NE(windows.aboutWindow(), nullptr);
    console.mpopabout_Click();
    EXPECT_FALSE(windows.aboutWindow()->isVisible());
    windows.unloadAll();
}

TEST_F(SecondaryWindowsTest, EscapeAndCtrlWCloseTheLogAndHelpWindowsWhichShowNoCaret) {
    struct Row {
        const char* name;
        std::function<void()> show;
        std::function<QWidget*()> window;
        QKeySequence keys;
    };
    const Row rows[] = {
        {"log, Escape", [this] { windows.showLog(rig.console.logView()); },
         [this] { return static_cast<QWidget*>(windows.logWindow()); },
         QKeySequence(Qt::Key_Escape)},
        {"log, Ctrl+W", [this] { windows.showLog(rig.console.logView()); },
         [this] { return static_cast<QWidget*>(windows.logWindow()); },
         QKeySequence(Qt::CTRL | Qt::Key_W)},
        {"help, Escape", [this] { windows.showHelp(); },
         [this] { return static_cast<QWidget*>(windows.helpWindow()); },
         QKeySequence(Qt::Key_Escape)},
        {"help, Ctrl+W", [this] { windows.showHelp(); },
         [this] { return static_cast<QWidget*>(windows.helpWindow()); },
         QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.show();
        QPointer<QWidget> shown = row.window();
        ASSERT_NE(shown, nullptr);
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
        auto* text = shown->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->hasFocus());
        EXPECT_EQ(text->cursorWidth(), 0) << "read-only: no caret";
        EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByKeyboard)
            << "the keyboard still selects";
        QTest::keySequence(shown.data(), row.keys);
        EXPECT_EQ(row.window(), nullptr) << "closed as by its close box";
        RunDeferredDeletes();
        EXPECT_TRUE(shown.isNull());
    }
}

}  // namespace
