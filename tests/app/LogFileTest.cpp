// What the console does with a log path that holds no regular file: the entry
// stays in memory, and nothing the path names is written or created.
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

}  // namespace
