// Atomic replacement of a file and the clean-up of what an interrupted one leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/FileIO.h"
#include "fixtures/TempDir.h"

namespace {

TEST(FileIO, OnlyTempCopiesOfThatFileAreRemoved) {
    TempDir dir;
    const std::string cfg = dir.file("quorvel.cfg");
    for (const char* name : {".quorvel.cfg.tmp-a1B2c3", "quorvel.cfg.backup", "quorvel.cfg",
                             ".quorvel.cfg.tmp-longer1", ".IP_Actu.php.tmp-a1B2c3"}) {
        WriteFileBytes(dir.file(name), "x");
    }
    std::filesystem::create_directory(dir.file(".quorvel.cfg.tmp-dir123"));

    RemoveStaleTempFiles(cfg);

    EXPECT_FALSE(FileExists(dir.file(".quorvel.cfg.tmp-a1B2c3")));
    for (const char* kept : {"quorvel.cfg.backup", "quorvel.cfg", ".quorvel.cfg.tmp-longer1",
                             ".IP_Actu.php.tmp-a1B2c3", ".quorvel.cfg.tmp-dir123"}) {
        EXPECT_TRUE(FileExists(dir.file(kept))) << kept;
    }
}

TEST(FileIO, AReplacementLeavesNoTempBehind) {
    TempDir dir;
    const std::string path = dir.file("IP_Actu.php");
    ASSERT_TRUE(WriteFileAtomically(path, "1.2.3.4\r\n", NewFileMode::Shared));
    ASSERT_TRUE(WriteFileAtomically(path, "5.6.7.8\r\n", NewFileMode::Shared));
    EXPECT_EQ(ReadFileOrEmpty(path), "5.6.7.8\r\n");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

}  // namespace
