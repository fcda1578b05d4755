// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel --status against each mode running, stopped, failed and never
// configured; and the service's notifications to a socket of the test's own,
// as the service manager would get them.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/NotifySocket.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
// Runs the real program in its service, one-shot and desktop modes against local HTTP and FTP
// servers, then asks a second process for the status. The two share a home directory, and the
// state file left there carries the answer, even after the first has ended. Tests therefore wait
// for a line in that file before asking. The last test listens on a notification socket instead
// and follows the order of messages from ready to stopping. This bound limits each long wait, so a
// hung program fails the test.
constexpr auto kBound = 20s;
const std::string kAddress = "203.0.113.7";

// The extra lines are appended after the timer line and so fall into the [Settings] section, which
// has to stay last.
std::string Settings(const std::string& url, const FtpTestServer& ftp,
                     const std::string& extra = "") {
    return "[HTTP]\r\nRemote file=" + url + "\r\n[FTP]\r\nDomain Name=" + ftp.host() +
           "\r\nLogin=" + ftp.user() + "\r\nPassword=" + ftp.password() +
           "\r\nFTP directory=/\r\n[Settings]\r\nTTimer= 10\r\n" + extra;
}

// The line ends on both sides make this a match of a whole line, so a longer value that merely
// begins alike does not count. The file is read anew on each call, which lets the waits poll it.
bool StateSays(const ProgramProcess& program, const std::string& line) {
    return ReadFileOrEmpty(program.file("quorvel.state")).find("\n" + line + "\n") !=
           std::string::npos;
}

struct Status {
    int code;
    std::string text;
};

Status AskStatus(const ProgramProcess& beside) {
    // Sharing home and program makes this process look at the same files as the one it asks about.
    ProgramProcess status(beside, ProgramProcess::Share::HomeAndProgram);
    const auto before = std::chrono::steady_clock::now();
    const int code = status.run({"--status"}, kBound);
    // Tighter than the 20 s the run is allowed: a status that waited for the other process would
    // end within the bound and still fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "--status never waits";
    return {code, status.output()};
}

void ExpectSays(const Status& status, const std::vector<std::string>& texts, const char* name) {
    for (const std::string& text : texts) {
        EXPECT_NE(status.text.find(text), std::string::npos) << name << ": " << text << "\n"
                                                             << status.text;
    }
}

TEST(StatusTest, NeverConfiguredSaysSoCreatesNothingAndIsUnusable) {
    ProgramProcess program;
    const Status status = AskStatus(program);
    // The exit code tells the cases apart: 0 for running without a failure, 1 for running with a
    // failed check, 2 for stopped and 3 for unusable settings.
    EXPECT_EQ(status.code, 3) << status.text;
    ExpectSays(status,
               {"Quorvel does not run from ", "No run has left its state here yet.",
                "Settings unusable: no settings file "},
               "never configured");
    // Asking must leave the directory as it was, without settings, lock or state.
    for (const char* name : {"quorvel.cfg", "quorvel.lock", "quorvel.state"}) {
        EXPECT_FALSE(FileExists(program.file(name))) << name;
    }
}

TEST(StatusTest, TheServiceRunningFineFailingAndStopped) {
    HttpTestServer page;
    page.setRootBody(kAddress);
    FtpTestServer ftp;
    ProgramProcess service;
    WriteFileBytes(service.file("quorvel.cfg"), Settings(page.url("/"), ftp));
    service.start({"--headless"});
    ASSERT_TRUE(
        service.awaitWhileRunning([&] { return StateSays(service, "last_result=ok"); }, kBound))
        << service.standardError();
    const std::string state = ReadFileOrEmpty(service.file("quorvel.state"));
    // Mode and process are matched as neighbouring lines in one search, so their order in the file
    // counts too.
    EXPECT_NE(state.find("\nmode=headless\npid=" + std::to_string(service.pid()) + "\n"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\nipv4.ftp.published=" + kAddress + "\n"), std::string::npos) << state;
    EXPECT_EQ(state.find(ftp.password()), std::string::npos) << "no secret in the state";
    EXPECT_EQ(state.find(ftp.user()), std::string::npos) << "no login in the state";
    Status status = AskStatus(service);
    EXPECT_EQ(status.code, 0) << status.text;
    ExpectSays(
        status,
        {"Quorvel runs from " + service.directory() + " as the service (--headless), process " +
             std::to_string(service.pid()) + ", since ",
         "IPv4: " + kAddress + " published to the FTP server " + ftp.host() + " (/) at ", ", fine.",
         "Next check: "},
        "running");

    // A service whose check page fails: what it published before is still
    // what the server holds.
    page.setRootBody("not an address");
    service.stop(SIGTERM, kBound);
    // Started in the first service's home, it finds the settings and the state that one left,
    // which is how the earlier published address can still be reported.
    ProgramProcess failing(service, ProgramProcess::Share::HomeAndProgram);
    failing.start({"--headless"});
    ASSERT_TRUE(failing.awaitWhileRunning(
        [&] { return StateSays(failing, "last_result=fetch-failed"); }, kBound))
        << failing.standardError();
    status = AskStatus(failing);
    EXPECT_EQ(status.code, 1) << status.text;
    ExpectSays(status,
               {"as the service (--headless)",
                ", the check page failed: ", "IPv4: " + kAddress + " published"},
               "failing");

    // Taken while the process runs, since the status after its stop has to name the same process.
    const pid_t failingPid = failing.pid();
    EXPECT_EQ(failing.stop(SIGTERM, kBound), 0);
    status = AskStatus(failing);
    EXPECT_EQ(status.code, 2) << status.text;
    ExpectSays(status,
               {"Quorvel does not run from ",
                "Its last run was the service (--headless), process " + std::to_string(failingPid),
                "the check page failed"},
               "stopped");
    // A stopped service has no check to announce.
    EXPECT_EQ(status.text.find("Next check"), std::string::npos) << status.text;
}

TEST(StatusTest, AOneShotCheckAndTheDesktopRunning) {
    HttpTestServer page;
    FtpTestServer ftp;
    {
        ProgramProcess once;
        // This page keeps the check from ending, so the status is asked while the first result is
        // still open. That counts as running, not as failed, hence code 0.
        WriteFileBytes(once.file("quorvel.cfg"), Settings(page.url("/hang"), ftp));
        once.start({"--once"});
        ASSERT_TRUE(once.awaitWhileRunning([&] { return StateSays(once, "mode=once"); }, kBound));
        const Status status = AskStatus(once);
        EXPECT_EQ(status.code, 0) << status.text;
        ExpectSays(status, {"as a one-shot check (--once)", "Last check: none has ended yet."},
                   "--once");
        once.stop(SIGTERM, kBound);
    }
    page.setRootBody(kAddress);
    ProgramProcess desktop;
    // The auto start setting makes the desktop program check without a click on its button.
    WriteFileBytes(desktop.file("quorvel.cfg"),
                   Settings(page.url("/"), ftp, "Start Auto=Vrai\r\n"));
    desktop.start({}, {ProgramProcess::kOffscreen});
    ASSERT_TRUE(
        desktop.awaitWhileRunning([&] { return StateSays(desktop, "last_result=ok"); }, kBound))
        << desktop.standardError();
    const Status status = AskStatus(desktop);
    EXPECT_EQ(status.code, 0) << status.text;
    ExpectSays(status, {"as the desktop program", "IPv4: " + kAddress + " published", "Next check"},
               "desktop");
    desktop.stop(SIGTERM, kBound);
}

TEST(StatusTest, TheServiceTellsTheServiceManagerReadyStatusWatchdogAndStopping) {
    HttpTestServer page;
    page.setRootBody(kAddress);
    FtpTestServer ftp;
    TempDir sockets;
    // Both forms of socket name are tried: a leading @ stands for Linux's abstract namespace,
    // where the process number keeps parallel runs apart, the other is a path in the file system.
    for (const std::string& name :
         {"@quorvel-notify-test-" + std::to_string(::getpid()), sockets.file("notify")}) {
        NotifySocket manager(name);
        ProgramProcess service;
        WriteFileBytes(service.file("quorvel.cfg"), Settings(page.url("/"), ftp));
        // The watchdog time is in microseconds: 400000 is 400 ms, and a ping at half that time
        // gives the 200 ms below.
        service.start({"--headless"}, {"NOTIFY_SOCKET=" + name, "WATCHDOG_USEC=400000"});
        EXPECT_EQ(manager.next(kBound), "READY=1") << name;
        // The status of the first check, pings meanwhile (every 200 ms).
        std::string status;
        int pings = 0;
        // Ends once a status and three pings have come, in whichever order; 200 messages are the
        // limit if one of them stays out. An empty message means that nothing came within the
        // bound.
        for (int i = 0; i < 200 && (status.empty() || pings < 3); ++i) {
            const std::string message = manager.next(kBound);
            ASSERT_FALSE(message.empty()) << name << "\n" << service.standardError();
            if (message == "WATCHDOG=1") {
                ++pings;
            } else {
                // Only one message other than a ping is expected here, so a second one fails.
                EXPECT_TRUE(status.empty()) << message;
                status = message;
            }
        }
        EXPECT_EQ(status.rfind("STATUS=" + kAddress + " published ", 0), 0u) << status;
        EXPECT_NE(status.find("; next check "), std::string::npos) << status;
        EXPECT_GE(pings, 3);
        service.signal(SIGTERM);
        std::string message;
        // Pings sent before the signal took effect may still be queued, so they are skipped up to
        // the first other message.
        while ((message = manager.next(2s)) == "WATCHDOG=1") {
        }
        EXPECT_EQ(message, "STOPPING=1") << name;
        EXPECT_EQ(service.wait(kBound), 0);
        // Read after the process has ended, so a message left in the queue behind the stopping
        // notice would show up.
        EXPECT_EQ(manager.next(300ms), "") << "nothing after the stop";
    }
}

}  // namespace
