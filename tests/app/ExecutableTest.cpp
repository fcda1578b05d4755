// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, copied into an empty directory and run on Qt's offscreen
// platform: what it leaves in its settings file at first run and at a stop.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/OpenCounter.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::string_literals;

constexpr auto kPatience = std::chrono::seconds(10);

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ExecutableTest : public testing::Test {
  protected:
    ProgramProcess program;

    std::string config() const { return program.file("quorvel.cfg"); }

    // Started from a directory of its own, so nothing relies on the working
    // directory being the program's.
    void Start() { program.start({}, {ProgramProcess::kOffscreen}); }

    // Polls until the settings file holds exactly what is expected; returns
    // what it holds in the end.
    std::string AwaitConfig(const std::string& expected) {
        program.awaitWhileRunning([&] { return ReadFileOrEmpty(config()) == expected; }, kPatience);
        return ReadFileOrEmpty(config());
    }

    bool StillRunning() { return program.running(); }

    // Sends SIGTERM and waits for the exit; the exit status, or -1 when the
    // program did not end in time.
    int Stop() { return program.stop(SIGTERM, kPatience); }

    // True once the program catches SIGTERM, so a stop runs its orderly
    // shut-down instead of killing it.
    bool AwaitStopHandler() { return program.awaitCatches(SIGTERM, kPatience); }

    std::string Output() const { return program.output(); }
};

// The [Settings] section of a file written by the save: its lines in order.
std::vector<std::string> SettingsLines(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t at = file.find("[Settings]\r\n");
    if (at == std::string::npos) {
        return lines;
    }
    at += std::string("[Settings]\r\n").size();
    while (at < file.size() && file[at] != '[') {
        std::size_t end = file.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(file.substr(at));
            break;
        }
        lines.push_back(file.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST_F(ExecutableTest, FirstRunThenStopBySignal) {
    Start();
    std::string first = AwaitConfig(kFirstRunSettings);
    ASSERT_EQ(first, kFirstRunSettings) << Output();
    ASSERT_TRUE(AwaitStopHandler()) << Output();
    EXPECT_EQ(ModeOf(config()), 0600u);
    EXPECT_EQ(first.find("[Settings]"), std::string::npos);

    ASSERT_EQ(Stop(), 0) << Output();
    std::string saved = ReadFileOrEmpty(config());
    // The first-run sections stay as they were; the save adds [Settings].
    ASSERT_EQ(saved.substr(0, kFirstRunSettings.size()), kFirstRunSettings);
    EXPECT_EQ(saved.substr(kFirstRunSettings.size(), 12), "[Settings]\r\n");
    std::vector<std::string> lines = SettingsLines(saved);
    // The window was never shown: no PositionH, and Minimize becomes Vrai.
    ASSERT_EQ(lines.size(), 5u) << saved;
    EXPECT_EQ(lines[0], "TTimer=60");
    EXPECT_EQ(lines[1].rfind("PositionV=", 0), 0u) << lines[1];
    std::string left = lines[1].substr(std::string("PositionV=").size());
    EXPECT_FALSE(left.empty());
    EXPECT_EQ(left.find_first_not_of("-0123456789"), std::string::npos) << left;
    EXPECT_EQ(lines[2], "Start Auto=");
    EXPECT_EQ(lines[3], "Save Log=");
    EXPECT_EQ(lines[4], "Minimize=Vrai");
    EXPECT_EQ(saved.find("PositionH"), std::string::npos);
    EXPECT_EQ(saved.find("qqqqqqqqqq", 0), kFirstRunSettings.find("qqqqqqqqqq"));
    EXPECT_EQ(Output().find("qqqqqqqqqq"), std::string::npos) << "the password was printed";
    EXPECT_EQ(ModeOf(config()), 0600u);
}

TEST_F(ExecutableTest, GarbageSettingsFileIsLeftAloneButForTheSavedKeys) {
    const std::string big(1024 * 1024, 'j');
    // Each part is one line with its line end; the save may change only the
    // lines of the keys it writes.
    std::vector<std::string> before = {"\x00\xff\xfe\x01 binary \x80\x81\r\n"s,
                                       "[HTTP]\r\n",
                                       "Remote file=http://garbage.invalid/ip_check.php\r\n",
                                       "[FTP\r\n",
                                       "Password=" + big + "\r\n",
                                       "[Settings]\r\n",
                                       "TTimer=abc\r\n",
                                       "positionH=1e30\r\n",
                                       "positionV=nan\r\n",
                                       "; a comment the save must keep\r\n",
                                       "Start Auto=vrai\r\n",
                                       "Save Log=\"Faux\"  \r\n",
                                       "Minimize=Vrai\r\n",
                                       "nul=\x00\x00\r\n"s,
                                       big + "\r\n",
                                       "\r\n",
                                       "[Settings]\r\n",
                                       "TTimer=2\r\n",
                                       "[Unknown]\r\n",
                                       "no line end at the end"};
    std::string file;
    for (const auto& part : before) {
        file += part;
    }
    WriteFileBytes(config(), file);
    ASSERT_EQ(::chmod(config().c_str(), 0640), 0);

    // What the save writes: each value as it was read (trimmed, quotes off),
    // the left edge of a "nan" position as 0, and Minimize from the hidden
    // window. PositionH is not written while the window is hidden.
    std::vector<std::string> after = before;
    after[8] = "PositionV=0\r\n";
    after[11] = "Save Log=Faux\r\n";
    std::string expected;
    for (const auto& part : after) {
        expected += part;
    }

    Start();
    ASSERT_TRUE(AwaitStopHandler()) << Output();
    ASSERT_TRUE(StillRunning()) << Output();
    EXPECT_EQ(ReadFileOrEmpty(config()), file) << "the start changed the file";

    ASSERT_EQ(Stop(), 0) << Output();
    std::string saved = ReadFileOrEmpty(config());
    EXPECT_EQ(saved.size(), expected.size());
    EXPECT_TRUE(saved == expected) << "the save changed more than its keys";
    EXPECT_EQ(ModeOf(config()), 0640u);
}

// A hidden start with Auto start publishes before anything of the console is
// built: by the time the address stands on the FTP server, no image-format
// plugin is mapped (the style would load them all for the menu bar's icons),
// though the desktop's libraries are; and the settings file was read once.
TEST_F(ExecutableTest, AHiddenStartPublishesWithoutAnImageFormatPlugin) {
    HttpTestServer http;
    http.setRootBody("198.51.100.23");
    FtpTestServer ftp;
    const SettingsText settings =
        SettingsOn(http, ftp, "TTimer=60\r\nStart Auto=Vrai\r\nMinimize=Vrai\r\n");
    WriteFileBytes(config(), settings.text());
    ASSERT_EQ(::chmod(config().c_str(), 0600), 0);

    OpenCounter opens(config());
    ASSERT_TRUE(opens.watching());
    Start();
    const std::string published = ftp.home() + "/IP_Actu.php";
    program.awaitWhileRunning(
        [&] { return ReadFileOrEmpty(published).find("198.51.100.23") != std::string::npos; },
        kPatience);
    ASSERT_NE(ReadFileOrEmpty(published).find("198.51.100.23"), std::string::npos) << Output();
    const std::string maps = ReadFileOrEmpty("/proc/" + std::to_string(program.pid()) + "/maps");
    ASSERT_NE(maps.find("libQt6Widgets"), std::string::npos) << "the desktop is not loaded";
    EXPECT_EQ(maps.find("/imageformats/"), std::string::npos) << maps;
    EXPECT_EQ(opens.take(), 1) << "the start reads the settings file once";
    EXPECT_EQ(Stop(), 0) << Output();
}

// The modules are files beside the program. A desktop module that is
// missing, unloadable or from another build is refused with a message that
// names its path; nothing crashes. The service needs none of them.
TEST_F(ExecutableTest, AMissingOrForeignModuleIsNamed) {
    namespace fs = std::filesystem;
    const std::string built = std::string(QUORVEL_BIN_DIR) + "/quorvel-modules/";
    const std::string desktop = program.file("quorvel-modules/quorvel_desktop.so");
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", [] {}, "its module is missing"},
        {"not a module", [&] { WriteFileBytes(desktop, "not an ELF file"); }, "cannot be loaded"},
        {"another build",
         [&] {
             // The real module with its stamp changed, as another build's is.
             std::string bytes = ReadFileOrEmpty(built + "quorvel_desktop.so");
             const std::regex stamp(R"(\d+\.\d+\+[0-9a-f]{16})");
             std::smatch found;
             ASSERT_TRUE(std::regex_search(bytes, found, stamp));
             const auto at = static_cast<size_t>(found.position(0) + found.length(0) - 1);
             bytes[at] = bytes[at] == '0' ? '1' : '0';
             WriteFileBytes(desktop, bytes);
         },
         "belongs to another version or build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program.withoutModules();
        fs::create_directory(program.file("quorvel-modules"));
        c.make();
        EXPECT_EQ(program.run({}, kPatience, {ProgramProcess::kOffscreen}), 1);
        const std::string said = program.standardError();
        EXPECT_NE(said.find(desktop), std::string::npos) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find("Aborted"), std::string::npos) << said;
        // The service is the executable's own: with the same folder it
        // starts and judges the settings (the placeholders: unusable, 3).
        EXPECT_EQ(program.run({"--headless"}, kPatience), 3) << program.standardError();
        fs::remove_all(program.file("quorvel-modules"));
    }
}

// The executable exports only what its modules take from it. With every
// symbol bound at load (LD_BIND_NOW), a name the modules use and the
// executable does not export fails the module's load, which lazy binding
// would put off to the first call of it: both modules load so.
TEST_F(ExecutableTest, EveryModuleLoadsWithEverySymbolBoundAtOnce) {
    const std::string bindNow = "LD_BIND_NOW=1";
    // The desktop module, loaded once the console runs.
    program.start({}, {ProgramProcess::kOffscreen, bindNow});
    const auto desktopMapped = [&] {
        for (const std::string& library : program.mappedLibraries()) {
            if (library.find("quorvel_desktop.so") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(program.awaitWhileRunning(desktopMapped, kPatience)) << Output();
    EXPECT_TRUE(AwaitStopHandler()) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    EXPECT_EQ(Output().find("undefined symbol"), std::string::npos) << Output();

    // The keyring module, loaded at the first keyring call; with no session
    // bus there the call fails, after the load.
    WriteFileBytes(config(), SettingsText{}.text());
    EXPECT_EQ(
        program.run({"--forget-password"}, kPatience,
                    {bindNow, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + program.home() + "/no-bus"}),
        1)
        << program.output();
    EXPECT_EQ(program.output().find("undefined symbol"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("cannot be loaded"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find("keyring"), std::string::npos) << program.output();
}

}  // namespace
