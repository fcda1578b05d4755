// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the address file read-back and the shut-down of the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Drives a console through Load, the reading of its address file and the ways it ends, with fake
// ports recording what window, tray, secondary windows and internet were told. Settings and
// address file have to be on disk before Load, which reads them and decides whether the window
// shows and checking starts. Closing then runs through a question that depends on the window being
// visible, or skips it at the end of a session.
class StartupTest : public ConsoleFixture {
  protected:
    // A configured program with these [Settings] lines.
    void writeConfig(const std::string& settings) { rig.writeSettings(SettingsWith(settings)); }
};

TEST_F(StartupTest, FirstRunCreatesDefaultsAndStaysHiddenAndStopped) {
    console.Load();

    EXPECT_TRUE(FileExists(dir.file("quorvel.cfg")));
    EXPECT_EQ(console.TTimer, "60");
    EXPECT_TRUE(console.controls.Timing60Checked);
    EXPECT_EQ(UrlIP, "");
    EXPECT_EQ(console.DomainName, "");
    EXPECT_EQ(console.Password, "");
    // With no Minimize line in a fresh configuration the window stays hidden, as for any value but
    // Faux.
    EXPECT_FALSE(rig.window.visible);
    EXPECT_EQ(console.controls.CommandStartCaption, "Start");
    EXPECT_EQ(console.controls.LabelIpCaption, "000.000.000.000");
    EXPECT_EQ(rig.window.heightTwips, 1725);
    EXPECT_TRUE(rig.internet.fetchedUrls.empty());

    // Exactly one call: without a check running, nothing replaces the tip after the icon is added.
    // The record's fields are compared with plain numbers, so a change in its size or flags fails
    // here.
    ASSERT_EQ(rig.tray.calls.size(), 1u);
    const TrayCall& add = rig.tray.calls[0];
    EXPECT_EQ(add.message, NIM_ADD);
    EXPECT_EQ(add.tip, "Quorvel - OFF");
    EXPECT_EQ(add.icon, kIconIdle);
    EXPECT_EQ(add.record.cbSize, 88u);
    EXPECT_EQ(add.record.uID, 1u);
    EXPECT_EQ(add.record.uFlags, 7u);
    EXPECT_EQ(add.record.uCallbackMessage, 512u);
    EXPECT_EQ(console.IconHandle, std::to_string(kIconIdle));
}

TEST_F(StartupTest, ConfiguredValuesAreLoadedAndTheWindowShownOnlyForFaux) {
    struct Row {
        std::string minimize;
        bool shown;
    };
    // The match is exact and case-sensitive: "faux" and an empty value hide the window just as
    // Vrai does. Each row builds its own directory and rig, so no settings carry over from the row
    // before.
    for (const Row& row :
         {Row{"Faux", true}, Row{"faux", false}, Row{"", false}, Row{"Vrai", false}}) {
        TempDir d;
        ConsoleRig r(d.path());
        r.writeSettings(SettingsWith("Minimize=" + row.minimize + "\r\n"));
        r.console.Load();
        EXPECT_EQ(r.window.visible, row.shown) << "Minimize=" << row.minimize;
        EXPECT_EQ(UrlIP, "http://127.0.0.1:9/ip");
    }
}

// The window port as the console uses it at start-up, each show noted with
// how far the first check had got by then.
struct StartupWindow : FakeWindow {
    // Has to be set before Load, because showConsole reads the counts through it. It can't be
    // given at construction: the rig that owns the internet is built with this window.
    const FakeInternet* internet = nullptr;
    std::vector<std::string> record;
    void showConsole() override {
        // Noted before the base class acts, so the counts are those at the moment of the call.
        record.push_back("shown after " + std::to_string(internet->fetchedUrls.size()) +
                         " fetch(es), " + std::to_string(internet->uploadCalls.size()) +
                         " upload(s)");
        FakeWindow::showConsole();
    }
    void showPopupMenu() override {
        record.push_back("pop-up menu");
        FakeWindow::showPopupMenu();
    }
};

TEST(StartupOrder, HiddenTheCheckPublishesWithoutTheConsoleShownWithFauxTheWindowComesFirst) {
    struct Row {
        const char* minimize;
        std::vector<std::string> record;
    };
    for (const Row& row :
         {Row{"Vrai", {}}, Row{"", {}}, Row{"Faux", {"shown after 0 fetch(es), 0 upload(s)"}}}) {
        SCOPED_TRACE(row.minimize);
        TempDir d;
        // Declared ahead of the rig, which keeps a pointer to it, so that it is destroyed after
        // the rig.
        StartupWindow window;
        ConsoleRig r(d.path(), "quorvel", RigPorts{.window = &window});
        window.internet = &r.internet;
        r.internet.hold = true;  // answers come later, from the event loop
        r.internet.answer("198.51.100.7");
        r.writeSettings(
            SettingsWith(std::string("Start Auto=Vrai\r\nMinimize=") + row.minimize + "\r\n"));
        r.console.Load();
        // Load is done: the tray icon is up and the check runs.
        ASSERT_FALSE(r.tray.calls.empty());
        EXPECT_EQ(r.tray.calls[0].message, NIM_ADD);
        // One held transfer is the fetch of the check page; the upload can only follow its answer.
        // completeAll therefore has to work through both, the second being started by the first.
        EXPECT_EQ(r.internet.heldCount(), 1u);
        r.internet.completeAll();
        ASSERT_EQ(r.internet.uploadCalls.size(), 1u) << "published";
        // An empty record means that neither the console nor the pop-up menu was shown, even once
        // the upload was made.
        EXPECT_EQ(window.record, row.record);
        // Nor was a secondary window asked to show: a log refill builds none.
        for (const std::string& call : r.windows.calls) {
            EXPECT_EQ(call, "logInitText");
        }
    }
}

TEST_F(StartupTest, WithoutATrayTheConsoleShowsAndMinimisesInsteadOfHiding) {
    // Set before Load, which decides on showing the window. With no icon to bring a hidden console
    // back, the default of staying hidden does not apply.
    console.trayAvailable = false;
    console.Load();
    EXPECT_TRUE(rig.window.visible);
    console.Form_Resize(1);
    EXPECT_TRUE(rig.window.visible);
}

TEST_F(StartupTest, AutoStartAtLaunchStartsCheckingAndLocksTheButton) {
    writeConfig("Start Auto=Vrai\r\nTTimer=2\r\n");
    console.Load();
    EXPECT_EQ(console.controls.CommandStartCaption, "Stop");
    EXPECT_FALSE(console.controls.CommandStartEnabled);
    EXPECT_TRUE(console.controls.MenuAutostartChecked);
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u);
    // The tray icon is added before the first check replaces its tip.
    ASSERT_GE(rig.tray.calls.size(), 2u);
    EXPECT_EQ(rig.tray.calls[0].message, NIM_ADD);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // what follows the heading varies with the time of the check.
    EXPECT_EQ(rig.tray.calls.back().tip.rfind("Quorvel - ON\r\nLast test\r\n", 0), 0u);
}

TEST_F(StartupTest, StartAutoOtherThanVraiDoesNotStart) {
    writeConfig("Start Auto=vrai\r\n");
    console.Load();
    EXPECT_EQ(console.controls.CommandStartCaption, "Start");
    EXPECT_TRUE(rig.internet.fetchedUrls.empty());
}

struct AddressFileCase {
    const char* name;
    std::string bytes;
    std::string label;
};

// Each case writes its bytes as the address file, loads a fresh console and compares the caption.
class AddressFileTest : public ::testing::TestWithParam<AddressFileCase> {};

TEST_P(AddressFileTest, TheLastItemBecomesTheShownAddress) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    WriteFileBytes(dir.file("IP_Actu.php"), GetParam().bytes);
    rig.console.Load();
    EXPECT_EQ(rig.console.controls.LabelIpCaption, GetParam().label);
    // The zeros are the caption when no address file was accepted. Otherwise the global address
    // has to agree with the label, including when both are empty.
    if (GetParam().label != "000.000.000.000") {
        EXPECT_EQ(IPActu, GetParam().label);
    }
}

// Commas and line ends both separate items, blanks around an item are dropped and the last
// non-empty item wins: "a,b," followed by a line end gives "b", and two lines give the second. An
// empty file, or one of line ends only, gives an empty caption, unlike a missing file, which
// leaves the zeros. The binary case passes its length of 4 because the text contains a zero byte
// that would otherwise end it.
INSTANTIATE_TEST_SUITE_P(
    Contents, AddressFileTest,
    ::testing::Values(
        AddressFileCase{"written", "1.2.3.4\r\n", "1.2.3.4"},
        AddressFileCase{"noLineEnd", "1.2.3.4", "1.2.3.4"}, AddressFileCase{"empty", "", ""},
        AddressFileCase{"commas", "a,b,c\r\n", "c"},
        AddressFileCase{"twoLines", "1.1.1.1\r\n2.2.2.2\r\n", "2.2.2.2"},
        AddressFileCase{"lfOnly", "2001:db8::1\n", "2001:db8::1"},
        AddressFileCase{"binary", std::string("\x01\xff\0z", 4), std::string("\x01\xff\0z", 4)},
        // Written from answers that kept the check page's line
        // break: the empty item after the address is no address.
        AddressFileCase{"answerEndingInLf", "203.0.113.7\n\r\n", "203.0.113.7"},
        AddressFileCase{"answerEndingInCrLf", "203.0.113.7\r\n\r\n", "203.0.113.7"},
        AddressFileCase{"blanksAround", " 2001:db8::7\t\r\n", "2001:db8::7"},
        AddressFileCase{"trailingComma", "a,b,\r\n", "b"},
        AddressFileCase{"onlyLineEnds", "\r\n\n", ""},
        // The longest file the program writes is read; one byte
        // more is no address file of its own.
        AddressFileCase{"longestWritten", std::string(64 * 1024, '7') + "\r\n",
                        std::string(64 * 1024, '7')},
        AddressFileCase{"tooLarge", std::string(64 * 1024 + 1, '7') + "\r\n", "000.000.000.000"}),
    [](const ::testing::TestParamInfo<AddressFileCase>& row) {
        // The name becomes part of the test's name, so it must be unique and made of letters,
        // digits or underscores.
        return std::string(row.param.name);
    });

TEST(AddressFile, ADirectoryOfThatNameCountsAsAbsent) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    // The path exists but is no regular file, so Load has to fall back to the zeros instead of
    // failing.
    std::filesystem::create_directory(dir.file("IP_Actu.php"));
    rig.console.Load();
    EXPECT_EQ(rig.console.controls.LabelIpCaption, "000.000.000.000");
}

TEST_F(StartupTest, ExitAsksOnlyWhileVisibleAndNoKeepsEverythingRunning) {
    writeConfig("Minimize=Faux\r\n");
    console.Load();
    console.CommandStart_Click();
    // Taken after the start, whose own tray updates would otherwise be counted as effects of the
    // refused exit.
    std::size_t trayCalls = rig.tray.calls.size();

    rig.window.askAnswer = false;
    console.mPopExit_Click();
    EXPECT_EQ(rig.window.questions, 1);
    EXPECT_FALSE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 0);
    EXPECT_TRUE(console.controls.Timer1Enabled);
    EXPECT_EQ(rig.tray.calls.size(), trayCalls);

    // The answer is still No, but a hidden console does not ask: the count of questions stays at 1
    // and the exit goes through.
    rig.window.visible = false;
    console.mPopExit_Click();
    EXPECT_EQ(rig.window.questions, 1);
    EXPECT_TRUE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 1);
}

TEST_F(StartupTest, UnloadSavesThenClosesTheWindowsThenRemovesTheIcon) {
    console.Load();
    // A first run leaves the window hidden, so it is made visible by hand to bring the close
    // request through the question, answered Yes.
    rig.window.visible = true;
    rig.window.askAnswer = true;
    console.closeRequested();
    ASSERT_TRUE(console.unloaded());
    EXPECT_NE(ReadFileOrEmpty(dir.file("quorvel.cfg")).find("[Settings]"), std::string::npos);
    ASSERT_FALSE(rig.windows.calls.empty());
    // The last call on each port is checked, since Load has already made others there.
    EXPECT_EQ(rig.windows.calls.back(), "unloadAll");
    EXPECT_EQ(rig.tray.calls.back().message, NIM_DELETE);
    // A second request after the unload does nothing.
    console.closeRequested();
    EXPECT_EQ(rig.window.quits, 1);
}

TEST_F(StartupTest, EndOfSessionShutsDownWithoutAQuestion) {
    writeConfig("Minimize=Faux\r\n");
    console.Load();
    // The window is visible here, so an ordinary close would have asked first. The settings are
    // still saved.
    console.endSession();
    EXPECT_EQ(rig.window.questions, 0);
    EXPECT_TRUE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 1);
    EXPECT_NE(ReadFileOrEmpty(dir.file("quorvel.cfg")).find("Minimize=Faux"), std::string::npos);
}

TEST_F(StartupTest, SessionEndWhileTheQuestionIsOpenEndsOnce) {
    writeConfig("Minimize=Faux\r\n");
    console.Load();
    rig.window.askAnswer = false;
    // The session ends inside the question that closeRequested has open. When the No then comes
    // back, the console is already unloaded: the answer must neither revive it nor lead to a
    // second quit.
    rig.window.duringQuestion = [this] { console.endSession(); };
    console.closeRequested();
    EXPECT_TRUE(console.unloaded());
    EXPECT_EQ(rig.window.quits, 1);
}

}  // namespace
