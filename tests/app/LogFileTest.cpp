// SPDX-License-Identifier: GPL-3.0-or-later
// What the console does with links at its paths: a link at the log path is
// not written through (the entry stays in memory), a settings file that is a
// link keeps it, its target taking the saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ConsoleFixture.h"

namespace {

namespace fs = std::filesystem;

class LogFileTest : public ConsoleFixture {
  protected:
    void SetUp() override {
        WriteFileBytes(dir.file("quorvel.cfg"), "[Settings]\r\nSave Log=Vrai\r\n");
        console.Load();
    }
    std::string log() const { return dir.file("quorvel Log.txt"); }
};

TEST_F(LogFileTest, ALinkAtTheLogPathIsNotWrittenThrough) {
    const std::string elsewhere = dir.file("elsewhere.txt");
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* elsewhereAfter;  // nullptr: absent
    };
    const std::vector<Case> cases = {
        {"link to a file",
         [&] {
             WriteFileBytes(elsewhere, "theirs");
             fs::create_symlink(elsewhere, log());
         },
         "theirs"},
        {"dangling link", [&] { fs::create_symlink(elsewhere, log()); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log());
        fs::remove(elsewhere);
        c.prepare();
        const std::size_t before = console.LogDirect.size();
        console.MessageEtat = "Start : ";
        IPActu = "203.0.113.7";
        console.affiche();
        EXPECT_GT(console.LogDirect.size(), before);
        EXPECT_TRUE(fs::is_symlink(log()));
        if (c.elsewhereAfter == nullptr) {
            EXPECT_FALSE(fs::exists(elsewhere));
        } else {
            EXPECT_EQ(ReadFileOrEmpty(elsewhere), c.elsewhereAfter);
        }
    }
}

TEST(SettingsLink, ASaveReplacesTheTargetAndKeepsTheLink) {
    TempDir programDir;
    TempDir elsewhere;
    const std::string target = elsewhere.file("shared.cfg");
    WriteFileBytes(target, "[Settings]\r\nTTimer=10\r\n");
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, programDir.file("quorvel.cfg"));

    {
        ConsoleRig rig(programDir.path());
        rig.console.Load();
        rig.console.timing_Click(2);  // a menu change saves
        rig.console.endSession();
    }
    EXPECT_TRUE(fs::is_symlink(programDir.file("quorvel.cfg")));
    EXPECT_NE(ReadFileOrEmpty(target).find("TTimer= 2\r\n"), std::string::npos)
        << ReadFileOrEmpty(target);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));

    // An edit of the target is what the next start reads.
    std::string edited = ReadFileOrEmpty(target);
    edited.replace(edited.find("TTimer= 2"), 9, "TTimer=60");
    WriteFileBytes(target, edited);
    ConsoleRig next(programDir.path());
    next.console.Load();
    EXPECT_EQ(next.console.TTimer, "60");
}

}  // namespace
