// SPDX-License-Identifier: GPL-3.0-or-later
// Several values written in one replacement of the settings file.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/ModuleINI.h"
#include "fixtures/TempDir.h"

namespace {

// The single writes are the reference. The start text has no final line end, so the first entry
// must close k=v before it adds [Settings]; "ftp" must match [FTP] and replace Login in place; and
// the third entry must land in the section the first one made.
TEST(ProfileGroup, WritesTheSameBytesAsOneWriteAfterAnother) {
    const std::string start = "; mine\r\n[FTP]\r\nLogin=x\r\n\r\n[Other]\r\nk=v";
    TempDir one;
    TempDir group;
    ProgramLocation single{one.path(), "quorvel"};
    ProgramLocation grouped{group.path(), "quorvel"};
    WriteFileBytes(single.configPath(), start);
    WriteFileBytes(grouped.configPath(), start);

    ASSERT_TRUE(EcrireINI(single, "Settings", "TTimer", " 10"));
    ASSERT_TRUE(EcrireINI(single, "ftp", "Login", "y"));
    ASSERT_TRUE(EcrireINI(single, "Settings", "Minimize", "Vrai"));
    ASSERT_TRUE(EcrireINI(
        grouped,
        {{"Settings", "TTimer", " 10"}, {"ftp", "Login", "y"}, {"Settings", "Minimize", "Vrai"}}));

    EXPECT_EQ(ReadFileOrEmpty(grouped.configPath()), ReadFileOrEmpty(single.configPath()));
}

TEST(ProfileGroup, NothingIsWrittenWhenTheFileCannotBeReplaced) {
    TempDir dir;
    ProgramLocation where{dir.path(), "quorvel"};
    // A directory at the settings path cannot be replaced by a regular file, so the write must
    // return false and leave it there.
    std::filesystem::create_directory(where.configPath());
    EXPECT_FALSE(EcrireINI(where, {{"Settings", "TTimer", "2"}}));
    EXPECT_TRUE(std::filesystem::is_directory(where.configPath()));
}

}  // namespace
