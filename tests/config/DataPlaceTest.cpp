// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings, address file and log live: the rule from a table of
// facts, then the probe and the directory creation on real directories.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/DataPlace.h"
#include "fixtures/TempDir.h"
#include "fixtures/Unwritable.h"

namespace {

namespace fs = std::filesystem;

// Checks how the directory for settings is found and made ready. ProbeDataPlace gathers facts from
// a directory and the environment, ChooseDataPlace turns such facts into a kind and a path, and
// PrepareDataPlace creates what is missing. The table below gives hand-made facts to the choice
// alone, so its rows touch no disk or environment; the later tests run the probe and the creation
// on temporary directories. LocateReadme is tested apart, on the same prefix layout of bin and
// share/doc that marks an installed program.
struct PlaceCase {
    const char* name;
    bool writable;
    bool configBeside;
    bool installed;
    const char* xdg;
    const char* home;
    DataPlaceKind kind;
    const char* directory;
};

const PlaceCase kPlaceCases[] = {
    {"writable directory keeps its files", true, false, false, "/x", "/home/u",
     DataPlaceKind::ProgramDirectory, "/opt/q"},
    {"read-only with settings keeps them", false, true, false, "/x", "/home/u",
     DataPlaceKind::ProgramDirectory, "/opt/q"},
    {"read-only without settings, XDG set", false, false, false, "/x/conf", "/home/u",
     DataPlaceKind::UserConfig, "/x/conf/quorvel"},
    {"read-only without settings, XDG unset", false, false, false, "", "/home/u",
     DataPlaceKind::UserConfig, "/home/u/.config/quorvel"},
    {"a relative XDG_CONFIG_HOME is ignored", false, false, false, "conf", "/home/u",
     DataPlaceKind::UserConfig, "/home/u/.config/quorvel"},
    {"installed bin/ writable by root is no place for a password", true, false, true, "", "/root",
     DataPlaceKind::UserConfig, "/root/.config/quorvel"},
    {"installed bin/ that already holds settings keeps them", true, true, true, "", "/root",
     DataPlaceKind::ProgramDirectory, "/opt/q"},
    {"no config home at all leaves the program directory", false, false, false, "", "",
     DataPlaceKind::ProgramDirectory, "/opt/q"},
};

TEST(DataPlace, RuleFromFacts) {
    for (const PlaceCase& row : kPlaceCases) {
        DataPlaceFacts facts;
        facts.programDirectory = "/opt/q";
        facts.programDirectoryWritable = row.writable;
        facts.configBesideProgram = row.configBeside;
        facts.installedLayout = row.installed;
        facts.xdgConfigHome = row.xdg;
        facts.home = row.home;
        DataPlace place = ChooseDataPlace(facts);
        EXPECT_EQ(place.kind, row.kind) << row.name;
        EXPECT_EQ(place.directory, row.directory) << row.name;
    }
}

// Sets or unsets an environment variable for one test, and puts it back.
class ScopedEnv {
  public:
    // The old value is copied before the variable changes, because setenv and unsetenv may
    // invalidate the pointer getenv returned. The name is kept as a bare pointer, so it must
    // outlive the object; the string literals used here do.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // An empty optional unsets the variable, which differs from an empty string: that one sets
        // it to nothing.
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // A variable that was absent before is removed again, not left behind empty. As a destructor
    // this also runs when a failed ASSERT or a skip leaves the test early.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    // Empty when the variable was not set at construction.
    std::optional<std::string> old_;
};

TEST(DataPlace, ProbeReadsTheDirectoryAndTheEnvironment) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", "/somewhere/conf");
    ScopedEnv home("HOME", "/home/someone");

    DataPlaceFacts facts = ProbeDataPlace(dir.path(), "quorvel.cfg");
    EXPECT_TRUE(facts.programDirectoryWritable);
    EXPECT_FALSE(facts.configBesideProgram);
    EXPECT_FALSE(facts.installedLayout);
    EXPECT_EQ(facts.xdgConfigHome, "/somewhere/conf");
    EXPECT_EQ(facts.home, "/home/someone");

    WriteFileBytes(dir.file("quorvel.cfg"), "[HTTP]\r\n");
    // The probe is called afresh because the facts taken earlier are a snapshot from before the
    // file was written.
    EXPECT_TRUE(ProbeDataPlace(dir.path(), "quorvel.cfg").configBesideProgram);
    // A directory of that name is not a settings file.
    fs::create_directory(dir.file("other.cfg"));
    EXPECT_FALSE(ProbeDataPlace(dir.path(), "other.cfg").configBesideProgram);
}

TEST(DataPlace, ReadOnlyDirectoryGoesToTheConfigHomeUnlessItHoldsSettings) {
    TempDir dir;
    TempDir config;
    fs::create_directory(dir.file("bin"));
    fs::create_directory(dir.file("portable"));
    // Has to be written before the directory is made unwritable below.
    WriteFileBytes(dir.file("portable/quorvel.cfg"), "[HTTP]\r\n");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path());
    // Declared after dir, so both guards are destroyed before the directory they refer to.
    Unwritable bin(dir.file("bin"));
    Unwritable portable(dir.file("portable"));
    // If the directory stayed writable, the rule would rightly keep bin as the program directory
    // and the first check would fail for a reason that has nothing to do with the rule. Hence a
    // skip.
    if (!bin.ok() || !portable.ok()) {
        GTEST_SKIP() << "cannot make a directory unwritable here";
    }

    DataPlace place = ChooseDataPlace(ProbeDataPlace(dir.file("bin"), "quorvel.cfg"));
    EXPECT_EQ(place.kind, DataPlaceKind::UserConfig);
    // XDG_CONFIG_HOME is the second temporary directory, so the expected path is that one plus
    // "quorvel", whatever the user's real environment holds.
    EXPECT_EQ(place.directory, config.file("quorvel"));

    place = ChooseDataPlace(ProbeDataPlace(dir.file("portable"), "quorvel.cfg"));
    EXPECT_EQ(place.kind, DataPlaceKind::ProgramDirectory);
    EXPECT_EQ(place.directory, dir.file("portable"));
}

TEST(DataPlace, InstalledLayoutIsRecognisedByItsReadme) {
    TempDir prefix;
    fs::create_directories(prefix.file("bin"));
    // A directory called bin is not enough; the readme under the sibling share/doc/quorvel has to
    // exist too.
    EXPECT_FALSE(ProbeDataPlace(prefix.file("bin"), "quorvel.cfg").installedLayout);
    fs::create_directories(prefix.file("share/doc/quorvel"));
    WriteFileBytes(prefix.file("share/doc/quorvel/Readme.txt"), "help");
    EXPECT_TRUE(ProbeDataPlace(prefix.file("bin"), "quorvel.cfg").installedLayout);
    // Only a bin/ of that prefix is an install; a copy elsewhere is portable.
    fs::create_directories(prefix.file("tools"));
    EXPECT_FALSE(ProbeDataPlace(prefix.file("tools"), "quorvel.cfg").installedLayout);
}

// Permission bits of what the path leads to, links followed, with the file type masked off. A
// failed stat gives 0, which matches none of the modes expected below, so a missing directory
// shows up as a failed check.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(DataPlace, UserConfigDirectoryIsCreatedOwnerOnly) {
    TempDir home;
    ::chmod(home.path().c_str(), 0755);
    // Two levels are missing here, .config and quorvel, so the modes checked below cover the
    // intermediate directory as well as the last one.
    const std::string target = home.file(".config/quorvel");
    std::string cause;
    ASSERT_TRUE(PrepareDataPlace({DataPlaceKind::UserConfig, target}, &cause)) << cause;
    EXPECT_EQ(ModeOf(target), 0700u);
    EXPECT_EQ(ModeOf(home.file(".config")), 0700u);
    EXPECT_EQ(ModeOf(home.path()), 0755u) << "an existing parent keeps its mode";
    // Again, with everything there: nothing to do, still fine.
    EXPECT_TRUE(PrepareDataPlace({DataPlaceKind::UserConfig, target}, &cause)) << cause;
}

TEST(DataPlace, AFileInTheWayIsReportedWithItsPath) {
    TempDir home;
    WriteFileBytes(home.file(".config"), "not a directory");
    std::string cause;
    EXPECT_FALSE(
        PrepareDataPlace({DataPlaceKind::UserConfig, home.file(".config/quorvel")}, &cause));
    EXPECT_NE(cause.find(home.file(".config")), std::string::npos) << cause;
    // The file in the way must be left as it was, neither removed nor replaced by a directory.
    EXPECT_EQ(ReadFileOrEmpty(home.file(".config")), "not a directory");
}

TEST(DataPlace, ReadmeBesideTheProgramElseTheInstalledOne) {
    TempDir prefix;
    fs::create_directories(prefix.file("bin"));
    const std::string beside = prefix.file("bin/Readme.txt");
    const std::string installed = prefix.file("share/doc/quorvel/Readme.txt");
    // With no readme anywhere the result names a file that does not exist, so a caller cannot take
    // the returned path as proof of one.
    EXPECT_EQ(LocateReadme(prefix.file("bin")), beside) << "neither: the place beside";

    fs::create_directories(prefix.file("share/doc/quorvel"));
    WriteFileBytes(installed, "installed");
    EXPECT_EQ(LocateReadme(prefix.file("bin")), installed);

    WriteFileBytes(beside, "beside");
    // Both files exist by now, so this settles the order: the one beside the program is preferred.
    EXPECT_EQ(LocateReadme(prefix.file("bin")), beside);
}

}  // namespace
