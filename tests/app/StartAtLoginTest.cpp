// SPDX-License-Identifier: GPL-3.0-or-later
// "Start at login" in the Options menu: the check mark follows the entry in
// the autostart directory, which names this program.
#include <gtest/gtest.h>

#include <string>

#include "app/ConsoleFixture.h"
#include "config/Autostart.h"

namespace {

// Clicks the start-at-login menu item against a temporary configuration directory and compares its
// check mark with the autostart entry on disk. SetUp redirects the console there before a test
// calls Load, which reads the mark from an existing entry; each click then changes both entry and
// mark.
class StartAtLoginTest : public ConsoleFixture {
  protected:
    TempDir configHome;
    void SetUp() override { console.userConfigHome = configHome.path(); }
    std::string entry() const { return AutostartEntryPath(configHome.path()); }
};

TEST_F(StartAtLoginTest, TheItemWritesAndRemovesTheEntry) {
    console.Load();
    EXPECT_FALSE(console.controls.MenuStartAtLoginChecked);

    // Counted after Load, so only a redraw caused by the click can raise it.
    const int refreshes = rig.window.refreshes;
    console.MenuStartAtLogin_Click();
    EXPECT_TRUE(console.controls.MenuStartAtLoginChecked);
    EXPECT_GT(rig.window.refreshes, refreshes) << "the mark is drawn";
    EXPECT_NE(ReadFileOrEmpty(entry()).find("\nExec=\"" + dir.file("quorvel") + "\"\n"),
              std::string::npos)
        << ReadFileOrEmpty(entry());

    // The same handler toggles: with the mark set, a click deletes the entry.
    console.MenuStartAtLogin_Click();
    EXPECT_FALSE(console.controls.MenuStartAtLoginChecked);
    EXPECT_FALSE(FileExists(entry()));
}

TEST_F(StartAtLoginTest, AnEntryAlreadyThereShowsChecked) {
    std::string cause;
    // The entry names another program path than this console's, yet its presence alone sets the
    // mark.
    ASSERT_TRUE(WriteAutostartEntry(configHome.path(), "/opt/quorvel/quorvel", &cause)) << cause;
    console.Load();
    EXPECT_TRUE(console.controls.MenuStartAtLoginChecked);
}

TEST_F(StartAtLoginTest, AnEntryThatCannotBeWrittenLeavesTheMarkOff) {
    // A regular file holds the directory's name, so no entry can be created below it.
    WriteFileBytes(configHome.file("autostart"), "a file where the directory belongs");
    console.Load();
    console.MenuStartAtLogin_Click();
    EXPECT_FALSE(console.controls.MenuStartAtLoginChecked);
    EXPECT_EQ(ReadFileOrEmpty(configHome.file("autostart")), "a file where the directory belongs");
}

TEST_F(StartAtLoginTest, ItIsNotTheAutoStartSetting) {
    console.Load();
    console.MenuStartAtLogin_Click();
    EXPECT_FALSE(console.controls.MenuAutostartChecked);
    EXPECT_FALSE(console.controls.Timer1Enabled) << "checking does not start";
    // The click must not leak into the settings file either.
    EXPECT_EQ(ReadFileOrEmpty(dir.file("quorvel.cfg")).find("Start Auto"), std::string::npos);
}

}  // namespace
