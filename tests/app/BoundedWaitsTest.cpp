// SPDX-License-Identifier: GPL-3.0-or-later
// The real program where a hostile machine would make it wait for ever: a
// FIFO or an endless device at a path it reads. Every mode without a window
// ends or reports within its bounds, with a cause that names the file, and a
// stop signal still ends it within a second.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kBound = 20s;  // only a hang reaches it
const std::string kAddress = "203.0.113.9";

std::string Settings(const std::string& url, const std::string& host, const std::string& ftpKeys) {
    return "[HTTP]\r\nRemote file=" + url + "\r\n[FTP]\r\nDomain Name=" + host +
           "\r\nLogin=webuser\r\nPassword=pw\r\nFTP directory=/\r\n" + ftpKeys +
           "[Settings]\r\nTTimer=10\r\nSave Log=Vrai\r\n";
}

struct HostileFile {
    const char* name;
    const char* host;     // the upload's kind decides which files it reads
    std::string ftpKeys;  // the [FTP] keys that name the file
    bool knownHostsFifo;  // the program's own file of host keys is a FIFO
    std::string cause;    // what standard error must say
};

class BoundedWaitsTest : public ::testing::Test {
  protected:
    HttpTestServer page;
    TempDir hostile;
    std::string fifo = hostile.file("fifo");
    void SetUp() override {
        page.setRootBody(kAddress);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    std::vector<HostileFile> Rows() const {
        return {
            {"key file FIFO", "sftp://127.0.0.1:1", "Key file=" + fifo + "\r\n", false,
             "the key file " + fifo + " cannot be read: it is a FIFO"},
            {"key file /dev/zero", "sftp://127.0.0.1:1", "Key file=/dev/zero\r\n", false,
             "the key file /dev/zero cannot be read: it is a device"},
            {"CA file FIFO", "ftpes://127.0.0.1:1", "CA file=" + fifo + "\r\n", false,
             "the CA file " + fifo + " cannot be read: it is a FIFO"},
            {"known_hosts FIFO", "sftp://127.0.0.1:1", "", true, "quorvel known_hosts cannot be"},
        };
    }
    void Prepare(ProgramProcess& program, const HostileFile& row) {
        WriteFileBytes(program.file("quorvel.cfg"), Settings(page.url("/"), row.host, row.ftpKeys));
        if (row.knownHostsFifo) {
            ASSERT_EQ(::mkfifo(program.file("quorvel known_hosts").c_str(), 0600), 0);
        }
    }
};

TEST_F(BoundedWaitsTest, OnceAndCheckReportAFileThatWouldBlockAndEndAtOnce) {
    for (const HostileFile& row : Rows()) {
        SCOPED_TRACE(row.name);
        for (const char* mode : {"--once", "--check"}) {
            SCOPED_TRACE(mode);
            ProgramProcess program;
            Prepare(program, row);
            const auto start = SteadyClock::now();
            const int status = program.run({mode}, kBound);
            EXPECT_LT(SteadyClock::now() - start, 10s);
            EXPECT_EQ(status, std::string(mode) == "--once" ? 2 : 1) << program.output();
            EXPECT_NE(program.output().find(row.cause), std::string::npos) << program.output();
        }
    }
}

TEST_F(BoundedWaitsTest, TheServiceLogsTheFailureAndStopsWithinASecond) {
    for (const HostileFile& row : Rows()) {
        SCOPED_TRACE(row.name);
        ProgramProcess service;
        Prepare(service, row);
        service.start({"--headless"});
        EXPECT_TRUE(service.awaitError("Erreur transfert !", kBound)) << service.standardError();
        EXPECT_TRUE(service.awaitError(row.cause, 5s)) << service.standardError();
        const auto sent = SteadyClock::now();
        service.signal(SIGTERM);
        EXPECT_EQ(service.wait(kBound), 0);
        EXPECT_LT(SteadyClock::now() - sent, 1s);
    }
}

// A settings file that cannot be read (a FIFO, a directory) is said so in
// every mode, with why, and is neither waited on, created nor replaced.
TEST_F(BoundedWaitsTest, EveryModeSaysTheSettingsFileCannotBeRead) {
    struct Mode {
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;  // -1: runs until stopped
    };
    const Mode modes[] = {{{"--once"}, {}, 3},
                          {{"--headless"}, {}, 3},
                          {{"--check"}, {}, 1},
                          {{}, {ProgramProcess::kOffscreen}, -1}};
    for (const char* kind : {"FIFO", "directory"}) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(kind) + " " +
                         (mode.arguments.empty() ? "desktop" : mode.arguments.front()));
            ProgramProcess program;
            const std::string path = program.file("quorvel.cfg");
            ASSERT_EQ(std::string(kind) == "FIFO" ? ::mkfifo(path.c_str(), 0600)
                                                  : ::mkdir(path.c_str(), 0700),
                      0);
            program.start(mode.arguments, mode.environment);
            if (mode.status >= 0) {
                EXPECT_EQ(program.wait(kBound), mode.status) << program.output();
            } else {
                ASSERT_TRUE(program.awaitError("cannot be read", kBound)) << program.output();
                EXPECT_EQ(program.stop(SIGTERM, kBound), 0);
            }
            const std::string said = program.output();
            EXPECT_NE(said.find("the settings file " + path + " cannot be read: it is a " +
                                (std::string(kind) == "FIFO" ? "FIFO" : "directory")),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("created the settings file"), std::string::npos) << said;
            EXPECT_EQ(said.find("cannot write"), std::string::npos) << said;
            EXPECT_EQ(said.find("Remote file is empty"), std::string::npos) << said;
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_EQ(std::string(kind) == "FIFO" ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode),
                      true);
        }
    }
}

}  // namespace
