// SPDX-License-Identifier: GPL-3.0-or-later
// The "Start at login" entry in the autostart directory: written whole, read
// by the desktop's own validator, quoted so the path stays one argument, and
// removed again.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/Autostart.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The line of the entry that starts with key, without its line end.
std::string EntryLine(const std::string& text, const std::string& key) {
    size_t start = text.find("\n" + key);
    if (start == std::string::npos) {
        return {};
    }
    start += 1;
    return text.substr(start, text.find('\n', start) - start);
}

std::string ExecLine(const std::string& text) {
    return EntryLine(text, "Exec=");
}

// desktop-file-validate's verdict on a file; empty when it accepts it.
std::string Validate(const std::string& path) {
    std::string command = "desktop-file-validate '" + path + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        // An empty string means accepted, so a validator that fails without printing anything
        // needs a text of its own.
        if (::pclose(pipe) != 0 && output.empty()) {
            output = "failed";
        }
    }
    return output;
}

TEST(Autostart, PathsAreQuotedToStayOneArgument) {
    struct Row {
        const char* path;
        const char* exec;
        const char* tryExec;  // a string value: only its backslashes are doubled
    };
    // Inside quotes " ` $ and \ take a backslash, and the value's own string
    // escaping doubles every backslash once more; % is doubled for field codes.
    const Row rows[] = {
        {"/usr/bin/quorvel", R"(Exec="/usr/bin/quorvel")", R"(TryExec=/usr/bin/quorvel)"},
        {"/home/a b/quorvel", R"(Exec="/home/a b/quorvel")", R"(TryExec=/home/a b/quorvel)"},
        {"/x/\"q\"/quorvel", R"(Exec="/x/\\"q\\"/quorvel")", R"(TryExec=/x/"q"/quorvel)"},
        {"/x/$HOME/`id`/quorvel", R"(Exec="/x/\\$HOME/\\`id\\`/quorvel")",
         R"(TryExec=/x/$HOME/`id`/quorvel)"},
        {"/x/a\\b/quorvel", R"(Exec="/x/a\\\\b/quorvel")", R"(TryExec=/x/a\\b/quorvel)"},
        {"/x/100%u/quorvel", R"(Exec="/x/100%%u/quorvel")", R"(TryExec=/x/100%u/quorvel)"},
        {"/x/semi;colon/quorvel", R"(Exec="/x/semi;colon/quorvel")",
         R"(TryExec=/x/semi;colon/quorvel)"},
    };
    TempDir config;
    for (const Row& row : rows) {
        std::string cause;
        ASSERT_TRUE(WriteAutostartEntry(config.path(), row.path, &cause)) << cause;
        const std::string entry = AutostartEntryPath(config.path());
        EXPECT_EQ(ExecLine(ReadFileOrEmpty(entry)), row.exec) << row.path;
        // Once the program is gone, the session ignores the entry.
        EXPECT_EQ(EntryLine(ReadFileOrEmpty(entry), "TryExec="), row.tryExec) << row.path;
        EXPECT_EQ(Validate(entry), "") << row.path;
    }
}

TEST(Autostart, PathsThatCannotBeQuotedWriteNothing) {
    TempDir config;
    // The row with a line break would otherwise put a second Exec line into the entry.
    for (const char* path : {"", "quorvel", "bin/quorvel", "/x/line\nExec=/bin/sh", "/x/\t/q"}) {
        std::string cause;
        EXPECT_FALSE(WriteAutostartEntry(config.path(), path, &cause)) << path;
        EXPECT_FALSE(cause.empty()) << path;
        EXPECT_FALSE(FileExists(AutostartEntryPath(config.path()))) << path;
    }
}

TEST(Autostart, WriteReplacesWholeAndRemoveTakesItAway) {
    TempDir config;
    const std::string entry = config.file("autostart/quorvel.desktop");
    EXPECT_EQ(AutostartEntryPath(config.path()), entry);
    EXPECT_FALSE(AutostartEntryPresent(config.path()));

    fs::create_directories(config.file("autostart"));
    // Far longer than a real entry, so a write over the old bytes without truncation would leave a
    // run of x behind.
    WriteFileBytes(entry, std::string(4096, 'x'));
    std::string cause;
    ASSERT_TRUE(WriteAutostartEntry(config.path(), "/opt/q/quorvel", &cause)) << cause;
    EXPECT_TRUE(AutostartEntryPresent(config.path()));
    const std::string text = ReadFileOrEmpty(entry);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos) << "old bytes left";
    EXPECT_NE(text.find("\nIcon=quorvel\n"), std::string::npos);

    ASSERT_TRUE(RemoveAutostartEntry(config.path(), &cause)) << cause;
    EXPECT_FALSE(AutostartEntryPresent(config.path()));
    EXPECT_TRUE(RemoveAutostartEntry(config.path(), &cause)) << "already gone is fine";
}

TEST(Autostart, MissingDirectoryIsCreatedAndAFileInItsWayIsReported) {
    TempDir fresh;
    std::string cause;
    // Neither new nor new/config exists yet, so the write has to create several levels.
    const std::string home = fresh.file("new/config");
    ASSERT_TRUE(WriteAutostartEntry(home, "/opt/q/quorvel", &cause)) << cause;
    EXPECT_TRUE(AutostartEntryPresent(home));

    TempDir blocked;
    WriteFileBytes(blocked.file("autostart"), "a file");
    EXPECT_FALSE(WriteAutostartEntry(blocked.path(), "/opt/q/quorvel", &cause));
    EXPECT_NE(cause.find(blocked.file("autostart")), std::string::npos) << cause;

    EXPECT_FALSE(WriteAutostartEntry("", "/opt/q/quorvel", &cause));
    EXPECT_NE(cause.find("XDG_CONFIG_HOME"), std::string::npos) << cause;
}

}  // namespace
