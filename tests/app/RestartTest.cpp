// SPDX-License-Identifier: GPL-3.0-or-later
// What one run leaves for the next: the address as the page meant it, and a
// publication that has not gone out yet; and answers that must never be
// published at all. Each run is a fresh console on fakes in a program
// directory that runs share.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

const std::string kSettings =
    "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain Name=ftp.host\r\n"
    "Login=user\r\nPassword=secret\r\nFTP directory=/www\r\n[Settings]\r\nStart Auto=Vrai\r\n";

// One run: loads (Start Auto starts the first check), answers as told, ends.
struct ProgramRun {
    explicit ProgramRun(const TempDir& dir, const std::string& answer, bool uploadsSucceed = true)
        : rig(std::make_unique<ConsoleRig>(dir.path())) {
        rig->internet.answer(answer);
        rig->internet.uploadsSucceed(uploadsSucceed);
        rig->console.Load();
    }
    std::unique_ptr<ConsoleRig> rig;
};

TEST(Restart, AnAnswerEndingInALineBreakIsTheSameAddressAfterARestart) {
    for (const char* answer : {"203.0.113.7\n", "203.0.113.7\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(answer));
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
        {
            ProgramRun first(dir, answer);
            ASSERT_EQ(first.rig->internet.uploadCalls.size(), 1u);
            EXPECT_EQ(first.rig->internet.uploadCalls[0].fileBytes, "203.0.113.7\r\n");
        }
        ProgramRun second(dir, answer);
        EXPECT_EQ(second.rig->console.controls.LabelIpCaption, "203.0.113.7");
        EXPECT_TRUE(second.rig->internet.uploadCalls.empty());
        EXPECT_EQ(second.rig->window.beeps, 0);
        EXPECT_EQ(second.rig->console.FlagAlarme, 0);
        EXPECT_EQ(second.rig->console.LogDirect.rfind("Start : \r\n", 0), 0u)
            << second.rig->console.LogDirect;
        EXPECT_NE(second.rig->console.LogDirect.find(" - IP = 203.0.113.7\r\n"), std::string::npos);
    }
}

TEST(Restart, AFailedPublicationIsRetriedAfterARestart) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
    {
        ProgramRun refused(dir, "198.51.100.20", false);
        EXPECT_EQ(refused.rig->console.MessageEtat, "Erreur transfert !");
        EXPECT_EQ(ReadFileOrEmpty(dir.file("IP_Actu.pending")), "198.51.100.20\r\n");
    }
    {
        // Still failing: still owed.
        ProgramRun again(dir, "198.51.100.20", false);
        EXPECT_EQ(again.rig->internet.uploadCalls.size(), 1u);
        EXPECT_TRUE(FileExists(dir.file("IP_Actu.pending")));
    }
    {
        ProgramRun accepted(dir, "198.51.100.20");
        ASSERT_EQ(accepted.rig->internet.uploadCalls.size(), 1u);
        EXPECT_EQ(accepted.rig->internet.uploadCalls[0].fileBytes, "198.51.100.20\r\n");
        EXPECT_EQ(accepted.rig->console.MessageEtat, "Transfert OK");
        EXPECT_FALSE(FileExists(dir.file("IP_Actu.pending")));
        EXPECT_FALSE(accepted.rig->console.uploadPending());
    }
    // Published: the next start has nothing to do.
    ProgramRun quiet(dir, "198.51.100.20");
    EXPECT_TRUE(quiet.rig->internet.uploadCalls.empty());
    EXPECT_EQ(quiet.rig->console.MessageEtat, "Start : ");
}

// An exit (or a kill) while the new address is on its way leaves it owed:
// the address file already holds it, so only the pending mark can tell the
// next run that the server does not.
TEST(Restart, AnUploadCutShortByAnExitIsRetriedAfterARestart) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
    {
        ConsoleRig rig(dir.path());
        rig.internet.hold = true;
        rig.internet.answer("198.51.100.30");
        rig.console.Load();
        ASSERT_TRUE(rig.internet.completeNext());  // the fetch; the upload is under way
        ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
        EXPECT_TRUE(FileExists(dir.file("IP_Actu.pending")));
        rig.console.endSession();
    }
    ProgramRun next(dir, "198.51.100.30");
    ASSERT_EQ(next.rig->internet.uploadCalls.size(), 1u) << "the cut-short upload goes out";
    EXPECT_EQ(next.rig->console.MessageEtat, "Transfert OK");
    EXPECT_FALSE(FileExists(dir.file("IP_Actu.pending")));
}

TEST(NonPublicAnswer, IsAnHttpErrorThatWritesAndUploadsNothing) {
    struct Case {
        const char* answer;
        const char* settings;  // extra [HTTP] line
        bool published;
        const char* said;  // what standard error says, besides the kind
    };
    const char* tickBox =
        "or tick Accept private addresses in the settings (Private addresses=Vrai)";
    const char* never = "never accepted, not even with Accept private addresses";
    const char* loopback =
        "this machine's own: the check page runs on this machine or behind a "
        "proxy on it; a loopback address is never accepted";
    const Case cases[] = {
        {"192.168.1.2\n", "", false, tickBox},
        {"100.64.1.9", "", false, tickBox},
        {"::ffff:10.1.2.3", "", false, tickBox},
        {"127.0.0.1", "Private addresses=Vrai\r\n", false, loopback},
        {"::1", "", false, loopback},
        {"fe80::1", "Private addresses=Vrai\r\n", false, never},
        {"192.168.1.3", "Private addresses=vrai\r\n", false, tickBox},
        {"192.168.1.4", "Private addresses=Vrai\r\n", true, ""},
        {"100.64.1.10", "Private addresses=Vrai\r\n", true, ""},
        {"203.0.113.9", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TempDir dir;
        std::string settings = kSettings;
        settings.insert(settings.find("[FTP]"), c.settings);
        WriteFileBytes(dir.file("quorvel.cfg"), settings);
        ::testing::internal::CaptureStderr();
        ProgramRun run(dir, c.answer);
        const std::string said = ::testing::internal::GetCapturedStderr();
        FormConsole& console = run.rig->console;
        if (c.published) {
            EXPECT_EQ(run.rig->internet.uploadCalls.size(), 1u);
            EXPECT_EQ(console.FlagErreurHttp, 0);
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_TRUE(run.rig->internet.uploadCalls.empty());
        EXPECT_FALSE(FileExists(dir.file("IP_Actu.php")));
        EXPECT_EQ(console.FlagErreurHttp, 1);
        EXPECT_EQ(console.controls.LabelIpCaption, "Erreur HTTP");
        EXPECT_EQ(IPActu, "?");
        EXPECT_NE(said.find("the check page answered a"), std::string::npos) << said;
        EXPECT_NE(said.find("outside your network"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Said once, however often the page answers so.
        ::testing::internal::CaptureStderr();
        for (int tick = 0; tick < 3600; ++tick) {
            console.Timer1_Timer();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(run.rig->internet.uploadCalls.empty());
    }
}

}  // namespace

namespace {

// Something else than a file where the address file goes is named, and what
// to do with it; the directory, writable, is not blamed.
TEST(AddressFile, AnotherKindOfFileInItsPlaceIsNamed) {
    const struct {
        const char* kind;
        int (*make)(const char* path);
        const char* said;
    } rows[] = {
        {"FIFO", [](const char* path) { return ::mkfifo(path, 0600); },
         "could not be written. It is a FIFO, not a regular file: remove it."},
        {"directory", [](const char* path) { return ::mkdir(path, 0700); },
         "could not be written. It is a directory, not a file: remove it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"), kSettings);
        ASSERT_EQ(row.make(dir.file("IP_Actu.php").c_str()), 0);
        ProgramRun run(dir, "203.0.113.7");
        const std::string& cause = run.rig->console.controls.UploadFailureCause;
        EXPECT_NE(cause.find("The address file " + dir.file("IP_Actu.php") + " " + row.said),
                  std::string::npos)
            << cause;
        EXPECT_EQ(cause.find("writable"), std::string::npos) << cause;
        EXPECT_TRUE(run.rig->internet.uploadCalls.empty());
    }
}

}  // namespace
