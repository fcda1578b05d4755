// SPDX-License-Identifier: GPL-3.0-or-later
// The first check of an Auto start runs while the desktop module loads: a
// module that then fails to load still leaves that check done (its entries
// written, its upload on the server), says which module failed and ends the
// program with status 1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);

// How many lines of text hold part.
int LinesWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        found += line.find(part) != std::string::npos ? 1 : 0;
    }
    return found;
}

TEST(FirstCheck, ADesktopModuleThatCannotLoadLeavesTheFirstCheckDoneAndIsNamed) {
    struct Case {
        const char* name;
        // Puts the desktop module at path in its broken state.
        std::function<void(const std::string& path)> breakIt;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"not a module", [](const std::string& path) { WriteFileBytes(path, "not an ELF file"); },
         "cannot be loaded"},
        {"missing", [](const std::string&) {}, "its module is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer http;
        http.setRootBody("198.51.100.23");
        FtpTestServer ftp;
        ProgramProcess program;
        const SettingsText settings = SettingsOn(
            http, ftp, "TTimer=60\r\nStart Auto=Vrai\r\nSave Log=Vrai\r\nMinimize=Vrai\r\n");
        WriteFileBytes(program.file("quorvel.cfg"), settings.text());
        WriteFileBytes(program.file("IP_Actu.php"), "192.0.2.1\r\n");

        // The build's modules, all but the desktop's, which is broken.
        const std::string built = std::string(QUORVEL_BIN_DIR) + "/quorvel-modules";
        const std::string desktop = program.file("quorvel-modules/quorvel_desktop.so");
        program.withoutModules();
        fs::create_directory(program.file("quorvel-modules"));
        for (const fs::directory_entry& module : fs::directory_iterator(built)) {
            if (module.path().filename() != "quorvel_desktop.so") {
                fs::create_symlink(module.path(),
                                   program.file("quorvel-modules") / module.path().filename());
            }
        }
        c.breakIt(desktop);

        ASSERT_EQ(program.run({}, kPatience, {ProgramProcess::kOffscreen}), 1) << program.output();
        const std::string said = program.standardError();
        EXPECT_EQ(LinesWith(said, desktop), 1) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("Aborted"), std::string::npos) << said;
        // The check ran to its end: published, logged, nothing left pending.
        // (stored in text mode: with the server's own line end)
        EXPECT_NE(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php").find("198.51.100.23"),
                  std::string::npos)
            << said;
        EXPECT_EQ(ReadFileOrEmpty(program.file("IP_Actu.php")), "198.51.100.23\r\n");
        EXPECT_FALSE(FileExists(program.file("IP_Actu.pending")));
        const std::string log = ReadFileOrEmpty(program.file("quorvel Log.txt"));
        EXPECT_NE(log.find("Transfert OK\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" - IP = 198.51.100.23\r\n"), std::string::npos) << log;
        // A run that never had a window saves no window settings.
        EXPECT_EQ(ReadFileOrEmpty(program.file("quorvel.cfg")), settings.text());
    }
}

}  // namespace
