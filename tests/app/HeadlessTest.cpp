// SPDX-License-Identifier: GPL-3.0-or-later
// The real program without a window (--once, --check, --headless) against the
// tests' own check page and FTP server on 127.0.0.1: every exit status and
// verdict, the stop on each signal with files whole, and no widget library in
// the process's maps.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/SystemBusStandIn.h"
#include "fixtures/TempDir.h"
#include "fixtures/Unwritable.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kBound = 20s;  // far above any run here; only a hang reaches it
const std::string kAddress = "203.0.113.7";

// Later tests rely on the fixed lines at the end: Save Log=Vrai makes the program write its log
// file, and the ten-minute interval keeps a second scheduled check out of any test's run.
std::string Settings(const std::string& url, const std::string& host, const std::string& login,
                     const std::string& password, const std::string& directory = "/") {
    return "[HTTP]\r\nRemote file=" + url + "\r\n[FTP]\r\nDomain Name=" + host +
           "\r\nLogin=" + login + "\r\nPassword=" + password + "\r\nFTP directory=" + directory +
           "\r\n[Settings]\r\nTTimer= 10\r\nSave Log=Vrai\r\n";
}

std::string Settings(const std::string& url, const FtpTestServer& ftp) {
    return Settings(url, ftp.host(), ftp.user(), ftp.password());
}

// Built by the same helper as the working settings, so the file has the same shape and only its
// values make it unusable.
const std::string kPlaceholders = Settings("http://your-web-server.invalid/ip_check.php",
                                           "your-ftp-server.invalid", "toto", "qqqqqqqqqq");

// Searching backwards from position 0 can match only at the start, so "STOR" counts the store
// commands and not a command that merely contains the word.
int Count(const std::vector<std::string>& commands, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : commands) {
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// No mode without a window maps a Qt library (libQt6*), nor a module: the
// service, --once and --check run on the executable alone.
void ExpectNoQtLibrary(const ProgramProcess& program, const std::string& mode) {
    const std::vector<std::string> libraries = program.mappedLibraries();
    // Finding libcurl proves that the list is a real one. An empty list, as from a process that
    // has already ended, would pass all the checks for absent libraries.
    bool curl = false;
    for (const std::string& library : libraries) {
        EXPECT_EQ(library.find("libQt6"), std::string::npos) << mode << ": " << library;
        EXPECT_EQ(library.find("/quorvel-modules/"), std::string::npos) << mode << ": " << library;
        // The keyring's library only where the password is kept there.
        EXPECT_EQ(library.find("libsecret"), std::string::npos) << mode << ": " << library;
        curl = curl || library.find("libcurl") != std::string::npos;
    }
    EXPECT_TRUE(curl) << mode << ": the maps were read while the program ran";
}

// Each test gets a fresh check page and program directory. Tests that go through several cases
// make a further ProgramProcess per case, because the address file left by one run decides whether
// the next one publishes.
class HeadlessTest : public ::testing::Test {
  protected:
    HttpTestServer page;
    ProgramProcess program;
    void SetUp() override { page.setRootBody(kAddress); }
};

// The status tells a script which stage failed: 0 for success, 1 for the check page, 2 for the FTP
// side, 3 for settings that cannot be used. A refused login and a refused directory both count as
// the FTP side.
TEST_F(HeadlessTest, OnceExitsWithTheStatusOfItsOutcome) {
    struct Row {
        const char* name;
        FtpFault fault;
        const char* path;  // on the check page; nullptr: placeholders
        int status;
        int stores;
    };
    const Row rows[] = {
        {"published", FtpFault::None, "/", 0, 1},
        {"check page failed", FtpFault::None, "/body?status=404&text=x", 1, 0},
        {"upload failed", FtpFault::RefuseLogin, "/", 2, 0},
        {"directory refused", FtpFault::RefuseCwd, "/", 2, 0},
        {"settings unusable", FtpFault::None, nullptr, 3, 0},
    };
    for (const Row& row : rows) {
        ProgramProcess once;
        // A new server per row starts its command list empty, so the STOR count below belongs to
        // this run alone.
        FtpTestServer ftp(FtpServerOptions{.fault = row.fault});
        WriteFileBytes(once.file("quorvel.cfg"),
                       row.path != nullptr ? Settings(page.url(row.path), ftp) : kPlaceholders);
        EXPECT_EQ(once.run({"--once"}, kBound), row.status) << row.name << "\n"
                                                            << once.standardError();
        EXPECT_EQ(Count(ftp.commands(), "STOR"), row.stores) << row.name;
        if (row.status == 0) {
            // The server holds the address with a bare line feed, while the program's own copy of
            // the file ends in CR LF.
            EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), kAddress + "\n") << row.name;
        }
        EXPECT_EQ(once.standardOutput(), "") << row.name;
    }
}

// Published, and what the server would not do said once on standard error,
// with its reply.
TEST_F(HeadlessTest, OnceSaysOnceWhatTheServerWouldNotDo) {
    struct Row {
        const char* name;
        FtpFault fault;
        std::string said;
    };
    // In both rows the upload first goes to IP_Actu.php.part, and the refused step makes the
    // program fall back to writing IP_Actu.php directly. That is still a success, so the status
    // stays 0.
    const Row rows[] = {
        {"rename refused", FtpFault::RefuseRename,
         "the server refused to rename IP_Actu.php.part over IP_Actu.php: 550 Renaming is not "
         "allowed here; so it was written in place"},
        {"mode refused", FtpFault::RefuseChmod,
         "the server cannot set file modes (SITE CHMOD 644 IP_Actu.php.part): 550 SITE CHMOD is "
         "not allowed here; so IP_Actu.php was written in place, keeping its mode"},
    };
    for (const Row& row : rows) {
        ProgramProcess once;
        FtpTestServer ftp(FtpServerOptions{.fault = row.fault});
        WriteFileBytes(once.file("quorvel.cfg"), Settings(page.url("/"), ftp));
        EXPECT_EQ(once.run({"--once"}, kBound), 0) << row.name << "\n" << once.standardError();
        EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), kAddress + "\n") << row.name;
        // The fallback must also clear away the partial file it no longer needs.
        EXPECT_FALSE(FileExists(ftp.home() + "/IP_Actu.php.part")) << row.name;
        const std::string said = once.standardError();
        const size_t at = said.find(row.said);
        EXPECT_NE(at, std::string::npos) << row.name << "\n" << said;
        // The second search starts one character after the first match, so a repeated message is
        // caught. Had the first search failed, at + 1 would wrap to 0 and this one would find
        // nothing either, leaving one failure to read.
        EXPECT_EQ(said.find(row.said, at + 1), std::string::npos) << row.name << "\n" << said;
    }
}

// A desktop start on a machine without one (over ssh, from cron) ends with a
// message that names the modes that need no display, never with Qt's abort.
TEST_F(HeadlessTest, TheDesktopWithoutADisplaySaysWhatRunsWithoutOne) {
    // Unlike the desktop tests, this start does not ask for Qt's offscreen platform, so the
    // program finds no display to use.
    EXPECT_EQ(program.run({}, kBound), 1) << program.standardError();
    EXPECT_NE(program.standardError().find("no display"), std::string::npos)
        << program.standardError();
    EXPECT_NE(program.standardError().find("--headless"), std::string::npos);
    EXPECT_FALSE(FileExists(program.file("quorvel.cfg"))) << "nothing was started";
}

// All the runs share one program directory, since the test is about what one run leaves for the
// next: a publication still owed after the failure, then an address already published.
TEST_F(HeadlessTest, OnceUnchangedPublishesNothingAndAFailedUploadIsRetriedNextTime) {
    FtpTestServer refusing(FtpServerOptions{.fault = FtpFault::RefuseLogin});
    WriteFileBytes(program.file("quorvel.cfg"), Settings(page.url("/"), refusing));
    ASSERT_EQ(program.run({"--once"}, kBound), 2) << program.standardError();

    FtpTestServer ftp;
    // Only the server changes. The check page still gives the same address, so the upload below
    // can come only from what the failed run left pending.
    WriteFileBytes(program.file("quorvel.cfg"), Settings(page.url("/"), ftp));
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.standardError();
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 1) << "the pending publication went out";
    EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.standardError();
    // The count is still 1 after two successful runs: the second one reached the server with no
    // further store.
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 1) << "unchanged: nothing more to publish";
    EXPECT_EQ(ReadFileOrEmpty(program.file("IP_Actu.php")), kAddress + "\r\n");
    EXPECT_EQ(program.standardError(), "") << "nothing changed, nothing failed: cron mails nothing";

    // --verbose tells the check that found nothing new, once.
    EXPECT_EQ(program.run({"--once", "--verbose"}, kBound), 0) << program.standardError();
    const std::string said = program.standardError();
    EXPECT_EQ(said.rfind("Start - ", 0), 0u) << said;
    // The first line feed is also the last character, so exactly one line was written. The check
    // above has already ruled out an empty text.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_NE(said.find(" - IP = " + kAddress), std::string::npos) << said;
}

TEST_F(HeadlessTest, OnceWithASettingsFileThatNamesNoConnectionSaysWhatToFillIn) {
    // The file exists but is empty, which differs from a first run: the program must report what
    // is lacking and must not fill in its first-run contents.
    WriteFileBytes(program.file("quorvel.cfg"), "");
    EXPECT_EQ(program.run({"--once"}, kBound), 3);
    const std::string said = program.standardError();
    for (const std::string& part :
         {program.file("quorvel.cfg"), std::string("names neither"),
          std::string("[HTTP] Remote file"), std::string("[FTP] Domain Name")}) {
        EXPECT_NE(said.find(part), std::string::npos) << said;
    }
    EXPECT_EQ(ReadFileOrEmpty(program.file("quorvel.cfg")), "") << "the file stays as it was";
}

TEST_F(HeadlessTest, ExtraArgumentsAreRefusedWithTheUsage) {
    // The last line pairs two options that are each known, yet --verbose goes with --once and not
    // with --check. One program directory serves all three, as a refused command line leaves
    // nothing behind.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"--version", "x"}, std::vector<std::string>{"--once", "now"},
          std::vector<std::string>{"--check", "--verbose"}}) {
        SCOPED_TRACE(line.front() + " " + line.back());
        EXPECT_EQ(program.run(line, kBound), 64);
        EXPECT_EQ(program.standardOutput(), "");
        EXPECT_NE(program.standardError().find("Usage: quorvel"), std::string::npos)
            << program.standardError();
    }
    EXPECT_FALSE(FileExists(program.file("quorvel.cfg"))) << "nothing was started";
}

// With no settings file at all, the program writes one and still ends with 3, because a newly
// created file holds placeholders that the user has to replace.
TEST_F(HeadlessTest, OnceWithoutSettingsCreatesThemAndSaysWhere) {
    EXPECT_EQ(program.run({"--once"}, kBound), 3);
    EXPECT_TRUE(FileExists(program.file("quorvel.cfg")));
    EXPECT_NE(program.standardError().find(program.file("quorvel.cfg")), std::string::npos)
        << program.standardError();
}

// The steps are judged separately: a failing check page does not keep the FTP login from being
// tried. Only unusable settings stop the other two, which then report "not tried". Any failure
// gives status 1, whereas --once tells the stages apart.
TEST_F(HeadlessTest, CheckGivesOneVerdictPerStep) {
    struct Row {
        const char* name;
        FtpFault fault;
        const char* path;  // nullptr: placeholders
        std::vector<std::string> lines;
        int status;
    };
    const Row rows[] = {
        {"all pass",
         FtpFault::None,
         "/",
         {"settings: ok", "check page: ok", "FTP login and directory: ok"},
         0},
        {"check page answers 404",
         FtpFault::None,
         "/body?status=404&text=x",
         {"settings: ok", "check page: FAILED - ", "FTP login and directory: ok"},
         1},
        {"check page answers no address",
         FtpFault::None,
         "/body?status=200&text=hello",
         {"settings: ok", "check page: FAILED - ", "FTP login and directory: ok"},
         1},
        {"login refused",
         FtpFault::RefuseLogin,
         "/",
         {"settings: ok", "check page: ok", "FTP login and directory: FAILED - "},
         1},
        {"directory refused",
         FtpFault::RefuseCwd,
         "/",
         {"settings: ok", "check page: ok", "FTP login and directory: FAILED - "},
         1},
        {"placeholders",
         FtpFault::None,
         nullptr,
         {"settings: FAILED - ", "check page: FAILED - not tried",
          "FTP login and directory: FAILED - not tried"},
         1},
    };
    for (const Row& row : rows) {
        ProgramProcess check;
        FtpTestServer ftp(FtpServerOptions{.fault = row.fault});
        WriteFileBytes(check.file("quorvel.cfg"),
                       row.path != nullptr ? Settings(page.url(row.path), ftp) : kPlaceholders);
        EXPECT_EQ(check.run({"--check"}, kBound), row.status) << row.name;
        const std::string out = check.standardOutput();
        std::vector<std::string> lines;
        // Takes the output apart at each line feed. Text after the last one would be dropped, so a
        // verdict without its line end shows up as a missing line in the count below.
        for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos;
             at = end + 1) {
            lines.push_back(out.substr(at, end - at));
        }
        // This has to stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(lines.size(), row.lines.size()) << row.name << "\n" << out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Only the start of the line is compared, so a verdict may go on with details such as
            // the path of the settings file.
            EXPECT_EQ(lines[i].rfind(row.lines[i], 0), 0u) << row.name << ": " << lines[i];
            // A failure says why: a cause follows the dash.
            const std::size_t dash = lines[i].find("FAILED - ");
            if (dash != std::string::npos) {
                // "FAILED - " is nine characters long. In "settings: FAILED - " the dash index is
                // 10, so the line must be longer than 19 characters, which means at least one
                // character of cause.
                EXPECT_GT(lines[i].size(), dash + 9) << row.name << ": " << lines[i];
            }
        }
        // The check logs in and enters the directory but must leave no trace: no store on the
        // server, no address file beside the program, and no password in the output.
        EXPECT_EQ(Count(ftp.commands(), "STOR"), 0) << row.name << ": nothing is stored";
        EXPECT_EQ(out.find(ftp.password()), std::string::npos) << row.name;
        EXPECT_FALSE(FileExists(check.file("IP_Actu.php"))) << row.name;
    }
}

TEST_F(HeadlessTest, ServicePublishesLogsToStandardErrorAndStopsInOrderOnEachSignal) {
    // Each signal gets its own service and server, so every pass begins with an unpublished
    // address and ends with files written by that run alone.
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        ProgramProcess service;
        FtpTestServer ftp;
        const std::string settings = Settings(page.url("/"), ftp);
        WriteFileBytes(service.file("quorvel.cfg"), settings);
        service.start({"--headless"});
        // Waiting for the publication first means the signal reaches a service that has started
        // fully and has files on disk to compare.
        ASSERT_TRUE(service.awaitError("Transfert OK - ", kBound)) << strsignal(stop) << "\n"
                                                                   << service.standardError();
        ExpectNoQtLibrary(service, "--headless");
        // One line per entry, each with the address; the entry after the
        // publication may still be on its way.
        EXPECT_TRUE(service.awaitError(" - IP = " + kAddress + "\n", kBound))
            << service.standardError();

        const auto sent = SteadyClock::now();
        service.signal(stop);
        EXPECT_EQ(service.wait(kBound), 0) << strsignal(stop);
        // Far shorter than the interval, so the service must be woken by the signal and cannot be
        // waiting out its timer.
        EXPECT_LT(SteadyClock::now() - sent, 1s) << strsignal(stop);
        EXPECT_EQ(ReadFileOrEmpty(service.file("IP_Actu.php")), kAddress + "\r\n");
        EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), kAddress + "\n");
        EXPECT_EQ(ReadFileOrEmpty(service.file("quorvel.cfg")), settings)
            << "the service changes no setting";
        const std::string log = ReadFileOrEmpty(service.file("quorvel Log.txt"));
        EXPECT_EQ(log.rfind("Transfert OK\r\n", 0), 0u) << log;
        // The journal has the publication once; the log keeps Start's repeat of it.
        const std::string journal = service.standardError();
        // The first and the last match are at the same place, so there is exactly one; the wait
        // above has already shown that there is at least one.
        EXPECT_EQ(journal.find("Transfert OK - "), journal.rfind("Transfert OK - ")) << journal;
        // Starting at 1 steps over the entry at the very beginning of the log, so a match here is
        // a second one.
        EXPECT_NE(log.find("Transfert OK\r\n", 1), std::string::npos) << log;
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "whole entries only";
    }
}

TEST_F(HeadlessTest, EveryModeWithoutAWindowStopsAtOnceDuringAHangingCheckAndMapsNoWindowLibrary) {
    FtpTestServer ftp;
    // A system bus to join, so that the service's connection is up while its
    // libraries are looked at.
    SystemBusStandIn bus;
    // The check page never finishes its answer on /hang, so each mode is caught in the middle of
    // its request when the signal arrives.
    for (const char* mode : {"--headless", "--once", "--check"}) {
        ProgramProcess waiting;
        WriteFileBytes(waiting.file("quorvel.cfg"), Settings(page.url("/hang"), ftp));
        // The page is shared by the three passes and its log keeps growing. Comparing with the
        // size before the start makes sure that the request seen belongs to this process.
        const std::size_t before = page.requestLog().size();
        waiting.start({mode}, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
        ASSERT_TRUE(AwaitCondition([&] { return page.requestLog().size() > before; }, kBound))
            << mode;
        ExpectNoQtLibrary(waiting, mode);
        // The buses are our own client's: no mode maps libsystemd (nor what
        // it brings), whether it joins a bus or not; only a DNS update loads
        // the DNS library, only a router question the NAT-PMP and UPnP ones,
        // and these settings ask for neither.
        for (const std::string& library : waiting.mappedLibraries()) {
            for (const char* unwanted : {"libsystemd", "libldns", "libnatpmp", "libminiupnpc"}) {
                EXPECT_EQ(library.find(unwanted), std::string::npos) << mode << ": " << library;
            }
        }
        const auto sent = SteadyClock::now();
        waiting.signal(SIGTERM);
        const int status = waiting.wait(kBound);
        EXPECT_LT(SteadyClock::now() - sent, 1s) << mode;
        // For the service a stop is its normal end, so it returns 0. The other two were cut off
        // before giving a result and report 128 plus the signal number, 143 for SIGTERM, as a
        // shell does.
        EXPECT_EQ(status, std::string(mode) == "--headless" ? 0 : 128 + SIGTERM) << mode;
        // An interrupted check has learned no address, so it must not leave a file that a later
        // run would take for one.
        EXPECT_FALSE(FileExists(waiting.file("IP_Actu.php"))) << mode;
    }
}

TEST_F(HeadlessTest, ServiceChecksSoonAfterTheMachineWakes) {
    SystemBusStandIn bus;
    FtpTestServer ftp;
    WriteFileBytes(program.file("quorvel.cfg"), Settings(page.url("/"), ftp));
    program.start({"--headless"}, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.address()});
    // The first check must be over before the page changes; otherwise it could pick up the new
    // address itself and the wake would prove nothing.
    ASSERT_TRUE(program.awaitError("IP = " + kAddress, kBound)) << program.standardError();

    // The interval is ten minutes: only the wake can bring this check.
    page.setRootBody("198.51.100.4");
    bus.send("resume");
    EXPECT_TRUE(program.awaitError("IP = 198.51.100.4", 15s)) << program.standardError();
    EXPECT_TRUE(ftp.waitForCommand("STOR", 1s));
    // One store for each of the two addresses: the wake brought one further publication, not
    // several.
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 2);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(kBound), 0);
}

TEST_F(HeadlessTest, AProgramDirectoryThatCannotBeWrittenKeepsItsFilesInTheConfigHome) {
    FtpTestServer ftp;
    const std::string home = program.home() + "/config/quorvel";
    {
        // The directory has to be unwritable only within this block, since the test itself writes
        // a settings file there afterwards. Where permissions do not bind the user, as for root,
        // the case cannot be set up and is skipped.
        Unwritable locked(program.directory());
        if (!locked.ok()) {
            GTEST_SKIP() << "cannot make a directory unwritable here";
        }
        // The program has to create its folder under the config home before it can write the first
        // settings there.
        EXPECT_EQ(program.run({"--once"}, kBound), 3) << "first run: placeholders";
        EXPECT_TRUE(FileExists(home + "/quorvel.cfg")) << program.standardError();
        struct stat info {};
        ASSERT_EQ(::stat(home.c_str(), &info), 0);
        // The settings hold the FTP password, so the new folder must be open to its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        WriteFileBytes(home + "/quorvel.cfg", Settings(page.url("/"), ftp));
        EXPECT_EQ(program.run({"--once"}, kBound), 0) << program.standardError();
        // The address file and the log follow the settings to the same folder, so a later run
        // finds its state there.
        EXPECT_EQ(ReadFileOrEmpty(home + "/IP_Actu.php"), kAddress + "\r\n");
        EXPECT_NE(ReadFileOrEmpty(home + "/quorvel Log.txt"), "");
    }
    // Checked once the block has ended and before the test writes its own file here: neither run
    // may have left settings beside the program.
    EXPECT_FALSE(FileExists(program.file("quorvel.cfg")));

    // Settings beside the program win, even where it may not write.
    WriteFileBytes(program.file("quorvel.cfg"), Settings(page.url("/"), ftp));
    Unwritable locked(program.directory());
    // The verdicts do not matter here, so any status that is not negative will do. What counts is
    // the path in the first verdict: the file beside the program is chosen although the one in the
    // config home still exists and is usable.
    EXPECT_GE(program.run({"--check"}, kBound), 0);
    EXPECT_NE(program.standardOutput().find("settings: ok - " + program.file("quorvel.cfg")),
              std::string::npos)
        << program.standardOutput();
}

}  // namespace
