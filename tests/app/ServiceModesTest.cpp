// SPDX-License-Identifier: GPL-3.0-or-later
// The modes without a window on a console of fakes: which settings can serve
// a check, the exit status of --once for each outcome, the verdicts of
// --check, and the one-line journal form of a log entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/FirstRun.h"
#include "app/PublicationTargets.h"
#include "app/ServiceModes.h"
#include "fixtures/FakePorts.h"
#include "fixtures/OpenCounter.h"
#include "fixtures/TempDir.h"
#include "net/DnsUpdateTarget.h"
#include "net/Dyndns2Target.h"
#include "net/FtpFileTarget.h"
#include "net/TransferCause.h"

namespace {

// Builds a settings file of the two connection sections with CR LF line ends. The extra text lands
// after FTP directory, so a plain key in it becomes a key of [FTP], and keys of another section
// must bring their own header, as the auto-start test does with [Settings].
std::string Settings(const std::string& url, const std::string& host, const std::string& login,
                     const std::string& password = "pw", const std::string& extra = "") {
    return "[HTTP]\r\nRemote file=" + url + "\r\n[FTP]\r\nDomain Name=" + host +
           "\r\nLogin=" + login + "\r\nPassword=" + password + "\r\nFTP directory=/www\r\n" + extra;
}

// Tests below match these values inside the verdict lines and search those lines for the password
// pw, so a change here must be carried over to them.
const std::string kUsable = Settings("http://127.0.0.1:8080/ip", "127.0.0.1:2121", "webuser");

// The page and the FTP part are judged apart, and a fault in one must not spill into the other: an
// empty Remote file leaves ftpProblem empty, and an empty Login leaves pageProblem empty.
TEST(ServiceModes, SettingsJudgedPartByPart) {
    struct Row {
        const char* name;
        // nullopt leaves the directory without a settings file, which is a different case from a
        // file with nothing in it.
        std::optional<std::string> file;
        const char* pageProblem;  // part of the text; "" when the page is usable
        const char* ftpProblem;
    };
    const Row rows[] = {
        {"no file", std::nullopt, "no settings file", "no settings file"},
        {"first-run placeholders",
         Settings("http://your-web-server.invalid/ip_check.php", "your-ftp-server.invalid", "toto"),
         "placeholder", "placeholder"},
        {"usable", kUsable, "", ""},
        {"an empty password is the server's business",
         Settings("https://example.org/ip", "127.0.0.1", "anonymous", ""), "", ""},
        {"no check page", Settings("", "127.0.0.1", "webuser"), "Remote file is empty", ""},
        {"a check page of another scheme", Settings("ftp://127.0.0.1/ip", "127.0.0.1", "webuser"),
         "http:// or https://", ""},
        {"no FTP host and no other place to publish to",
         Settings("http://127.0.0.1/ip", "", "webuser"), "", "names no place to publish to"},
        {"no login", Settings("http://127.0.0.1/ip", "127.0.0.1", ""), "", "Login is empty"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        if (row.file) {
            WriteFileBytes(dir.file("quorvel.cfg"), *row.file);
        }
        // The directory and the base name quorvel together lead to the quorvel.cfg written above.
        SettingsJudgement judged = JudgeSettings(ProgramLocation{dir.path(), "quorvel"});
        EXPECT_EQ(judged.fileFound, row.file.has_value()) << row.name;
        // The braced list runs the same checks on both parts. Both pairs must have the same type,
        // or the type of the list cannot be deduced.
        for (auto [problem, expected] : {std::pair{judged.pageProblem, row.pageProblem},
                                         std::pair{judged.ftpProblem, row.ftpProblem}}) {
            // An empty text is found in every string, so a search would pass whatever the problem
            // said. A usable part is therefore compared as a whole with the empty string.
            if (*expected == '\0') {
                EXPECT_EQ(problem, "") << row.name;
            } else {
                EXPECT_NE(problem.find(expected), std::string::npos) << row.name << ": " << problem;
                EXPECT_NE(problem.find(dir.path()), std::string::npos)
                    << row.name << ": the cause names the file to fix: " << problem;
            }
        }
        // One bad part is enough to make the settings unusable.
        EXPECT_EQ(judged.usable(), *row.pageProblem == '\0' && *row.ftpProblem == '\0') << row.name;
    }
}

// The FTP file is one place to publish to among others: settings are complete
// with a check page (or another address source) and any one of them, and the
// targets built from them are those named, the FTP file only with a server.
TEST(ServiceModes, AnyOnePlaceToPublishToCompletesTheSettings) {
    const std::string page = "[HTTP]\r\nRemote file=http://127.0.0.1:8080/ip\r\n";
    // There is no Remote file here, so a row built on this fragment is complete only if the
    // address source stands in for the check page.
    const std::string router = "[HTTP]\r\nAddress source=Router\r\n";
    const std::string ftp =
        "[FTP]\r\nDomain Name=127.0.0.1:2121\r\nLogin=webuser\r\nPassword=pw\r\n"
        "FTP directory=/www\r\n";
    const std::string ftpPlaceholders =
        "[FTP]\r\nDomain Name=your-ftp-server.invalid\r\nLogin=toto\r\nPassword=qqqqqqqqqq\r\n";
    const std::string dns =
        "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\n"
        "Key name=home-key\r\nKey secret=c2IpckJ6DT4rIXPwDRI7UZT6\r\n";
    const std::string dyndns2 =
        "[Dyndns2]\r\nServer=https://dyndns.example/nic/update\r\nHostname=home.example.org\r\n"
        "Login=me\r\n";
    struct Row {
        const char* name;
        std::string file;
        const char* problem;  // part of the cause; "" when usable
        // Compared as a whole vector below, so the order of the targets and a target built twice
        // count as well.
        std::vector<std::string> targets;
        // The line is also expected in unusable rows, where no log-in is made: the row with no
        // place to publish to has the line but no log-in call.
        bool ftpLine;  // --check has a line of the FTP log-in
    };
    const std::vector<std::string> ftpFile{kFtpFileTargetId};
    const std::vector<std::string> dnsUpdate{kDnsUpdateTargetId};
    const Row rows[] = {
        {"FTP only", page + ftp, "", ftpFile, true},
        {"DNS update only", page + dns, "", dnsUpdate, false},
        {"dyndns2 only", page + dyndns2, "", {kDyndns2TargetId}, false},
        {"DNS update only, the router tells the address", router + dns, "", dnsUpdate, false},
        {"all three",
         page + ftp + dns + dyndns2,
         "",
         {kFtpFileTargetId, kDnsUpdateTargetId, kDyndns2TargetId},
         true},
        // Unusable: the FTP file stays the target whose failure says why.
        {"none", page,
         "names no place to publish to: fill in [FTP] Domain Name, or [DNS update] Server, or "
         "[Dyndns2] Server",
         ftpFile, true},
        {"a dyndns2 host without its server",
         page + "[Dyndns2]\r\nHostname=home.example.org\r\n",
         "names no place to publish to",
         {kDyndns2TargetId},
         true},
        {"FTP placeholders only", page + ftpPlaceholders,
         "[FTP] Domain Name is still the first-run placeholder", ftpFile, true},
        {"FTP placeholders beside a DNS update", page + ftpPlaceholders + dns, "", dnsUpdate,
         false},
        {"no address source and DNS update only", dns, "Remote file is empty", dnsUpdate, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"), row.file);
        const ProgramLocation where{dir.path(), "quorvel"};
        const SettingsJudgement judged = JudgeSettings(where);
        EXPECT_EQ(judged.usable(), *row.problem == '\0') << judged.cause();
        if (*row.problem != '\0') {
            EXPECT_NE(judged.cause().find(row.problem), std::string::npos) << judged.cause();
            EXPECT_NE(judged.cause().find(dir.path()), std::string::npos) << judged.cause();
        } else {
            // Settings with one place to publish to must not pass for ones still to be filled in,
            // even when they name no FTP server.
            EXPECT_FALSE(NotConfiguredYet(judged.settings));
        }

        FakeInternet internet;
        std::vector<std::string> ids;
        // One fake serves as both ports the targets are built on. Only the ids are looked at, so
        // it needs no scripted answers yet.
        for (const auto& target :
             BuildTargets(judged.settings, where, KeyringUnlock::Never, {&internet, &internet})) {
            ids.push_back(target->id());
        }
        EXPECT_EQ(ids, row.targets);

        // A search backwards from position 0 can match only at the very start, so this asks
        // whether the file begins with the router fragment. The judgement and the targets of that
        // row have been checked by now, and only the self-check is left out.
        if (row.file.rfind(router, 0) == 0) {
            continue;  // --check would ask the router itself
        }
        // --check logs in only to an FTP server that is set, and says no word
        // of FTP without one.
        internet.answer("203.0.113.7");
        // A run logs in at most once, so one answer is enough, and the rows without a log-in leave
        // it unused.
        internet.loginChecks = {UploadResult{true, {}}};
        std::vector<std::string> lines;
        // Stays empty when the last callback never comes, which the assertion below tells apart
        // from a verdict of false.
        std::optional<bool> passed;
        RunSelfCheck(
            where, internet, internet, [&](const std::string& line) { lines.push_back(line); },
            [&](bool ok) { passed = ok; });
        // The checks below read what the callbacks have collected, so the fake must have given all
        // its answers first.
        internet.completeAll();
        // The conditional operator binds last, so 1 is expected only when both conditions hold.
        // DNS update only is usable but has no FTP line, and FTP placeholders only has the line
        // but is not usable: both expect 0.
        EXPECT_EQ(internet.loginCheckCalls.size(), row.ftpLine && judged.usable() ? 1U : 0U);
        bool ftpLine = false;
        for (const std::string& line : lines) {
            ftpLine = ftpLine || line.rfind("FTP login and directory: ", 0) == 0;
        }
        EXPECT_EQ(ftpLine, row.ftpLine);
        ASSERT_TRUE(passed.has_value());
        // The verdict of --check and the judgement of the settings must agree in each row that
        // gets here, since the fake lets the fetch and the log-in succeed.
        EXPECT_EQ(*passed, judged.usable());
    }
}

// A settings file that is there but cannot be read is neither empty nor
// missing: the cause says why, and nothing replaces it.
TEST(ServiceModes, AnUnreadableSettingsFileIsSaidSoAndLeftAlone) {
    struct Row {
        const char* name;
        // Puts the odd object at the path. A failed ASSERT in the lambda leaves only the lambda,
        // so it is the stat after the call that stops the test when nothing was made.
        std::function<void(const std::string& path)> make;
        const char* why;
    };
    const Row rows[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"a directory", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         "it is a directory, not a file"},
        {"a file too large to be settings",
         [](const std::string& path) {
             WriteFileBytes(path, kUsable);
             // Grows the file to 64 MiB without writing the bytes, twice the limit named in the
             // cause. It still begins with usable settings, so the size is the only ground for
             // refusing it.
             ASSERT_EQ(::truncate(path.c_str(), 64L * 1024 * 1024), 0);
         },
         "it is larger than 32 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string path = dir.file("quorvel.cfg");
        row.make(path);
        // The word struct is needed because the function stat hides the type of the same name.
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ConsoleRig rig(dir.path());
        std::ostringstream err;
        // A plain open of a FIFO for reading waits until a writer comes, and there is none here.
        // That this call returns at all is thus part of what the FIFO row tests.
        EXPECT_EQ(RefuseUnusableSettings(rig.console, err), kOnceSettingsUnusable);
        // The whole output is compared, so the refusal must be this one line and nothing more.
        EXPECT_EQ(err.str(), "quorvel: settings unusable: the settings file " + path +
                                 " cannot be read: " + row.why + "\n");
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // A file written beside the old one and renamed over it would bring another inode number
        // to the path.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
        // The mode holds the file type besides the permissions, so a directory or FIFO turned into
        // a regular file would show here even if the inode number were used again.
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
}

// The CR LF between message and time becomes " - ", and a colon that ends the message goes with
// its blanks: "Start : " and the time give "Start - 12/22/26". In the last row a lone LF turns
// into the two characters \n and the ESC into \x1B, so a text from outside can neither begin a
// journal line of its own nor steer a terminal.
TEST(ServiceModes, JournalLineJoinsTheEntryAndHidesControlCharacters) {
    const struct {
        const char* entry;
        const char* line;
    } rows[] = {
        {"Transfert OK\r\n12/22/26  09:05:07 - IP = 1.2.3.4",
         "Transfert OK - 12/22/26  09:05:07 - IP = 1.2.3.4"},
        {"Start : \r\n12/22/26  09:05:07 - IP = 1.2.3.4",
         "Start - 12/22/26  09:05:07 - IP = 1.2.3.4"},
        {"Erreur HTTP\r\n12/22/26  09:05:07 - IP = ?", "Erreur HTTP - 12/22/26  09:05:07 - IP = ?"},
        {"Transfert OK\r\nx - IP = 1.2.3.4\nforged line\x1b[2J",
         "Transfert OK - x - IP = 1.2.3.4\\nforged line\\x1B[2J"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(JournalLine(row.entry), row.line);
    }
}

// --once on a console of fakes in a program directory with usable settings.
class OnceTest : public ::testing::Test {
  protected:
    TempDir dir;
    // A test that needs other settings writes over this file before it builds its rig, as the
    // auto-start test does.
    void SetUp() override { WriteFileBytes(dir.file("quorvel.cfg"), kUsable); }

    // Runs --once; the status, or nothing when done never came.
    std::optional<int> Once(ConsoleRig& rig) {
        std::optional<int> status;
        int calls = 0;
        // The callback refers to local variables of this function, so all the answers must be
        // delivered before it returns. That is why completeAll follows here and is not left to the
        // caller.
        RunOnce(rig.console, [&](int s) {
            status = s;
            ++calls;
        });
        rig.internet.completeAll();
        // Zero calls are let through here because they leave the status empty, which a caller can
        // tell from every exit status.
        EXPECT_LE(calls, 1) << "done runs once";
        return status;
    }
};

TEST_F(OnceTest, EachOutcomeHasItsStatus) {
    struct Row {
        const char* name;
        const char* addressFile;  // nullptr: none
        bool fetchOk;
        bool uploadOk;
        int status;
        // Counts the attempts, not the successes: a failed upload is 1, and a failed check page
        // gives 0 because there is no address to publish.
        std::size_t uploads;
    };
    const Row rows[] = {
        {"first publication", nullptr, true, true, kOncePublishedOrUnchanged, 1},
        {"unchanged", "1.2.3.4\r\n", true, true, kOncePublishedOrUnchanged, 0},
        {"changed", "5.6.7.8\r\n", true, true, kOncePublishedOrUnchanged, 1},
        {"check page failed", "5.6.7.8\r\n", false, true, kOnceCheckPageFailed, 0},
        {"upload failed", "5.6.7.8\r\n", true, false, kOnceUploadFailed, 1},
    };
    for (const Row& row : rows) {
        // Each row has a directory of its own instead of the fixture's, so that no address file of
        // an earlier row can reach a later one. The first publication depends on there being none.
        TempDir program;
        WriteFileBytes(program.file("quorvel.cfg"), kUsable);
        if (row.addressFile != nullptr) {
            WriteFileBytes(program.file("IP_Actu.php"), row.addressFile);
        }
        ConsoleRig rig(program.path());
        rig.internet.hold = true;  // answers come later, as on the worker threads
        if (!row.fetchOk) {
            // The outcomes are set before the run, because RunOnce asks for the page before it
            // returns.
            rig.internet.failFetches();
        }
        rig.internet.uploadsSucceed(row.uploadOk);
        // The upload is asked for only after the fetch has answered, so completing the held
        // answers must also cover those that join the queue meanwhile.
        EXPECT_EQ(Once(rig), row.status) << row.name;
        // The count is 1 in the failing row too: a run does not ask the page again after a
        // failure.
        EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u) << row.name;
        EXPECT_EQ(rig.internet.uploadCalls.size(), row.uploads) << row.name;
    }
}

// The judgement and the load of a run share one reading of the file.
TEST_F(OnceTest, ARunReadsTheSettingsFileOnce) {
    // Set up after the fixture has written the file, so that writing is not counted, and before
    // the rig, so that every opening by the program is.
    OpenCounter opens(dir.file("quorvel.cfg"));
    // A counter that is not watching could give no meaningful count below.
    ASSERT_TRUE(opens.watching());
    ConsoleRig rig(dir.path());
    std::ostringstream err;
    // No value means that the settings can be used and the run may go on. The order matters: the
    // judgement does the reading that the run then takes over.
    ASSERT_EQ(RefuseUnusableSettings(rig.console, err), std::nullopt) << err.str();
    EXPECT_EQ(Once(rig), kOncePublishedOrUnchanged);
    // The count covers both calls above. A 2 would mean that the run had read the file again and
    // could work with a text other than the one judged.
    EXPECT_EQ(opens.take(), 1);
    // Shows that the run did load the settings from the shared reading and did not merely skip its
    // own.
    EXPECT_EQ(UrlIP, "http://127.0.0.1:8080/ip");
}

TEST_F(OnceTest, AutoStartStillMeansOneCheck) {
    // The extra text opens a [Settings] section, since Start Auto would not be found under [FTP].
    WriteFileBytes(dir.file("quorvel.cfg"), Settings("http://127.0.0.1/ip", "127.0.0.1", "webuser",
                                                     "pw", "[Settings]\r\nStart Auto=Vrai\r\n"));
    ConsoleRig rig(dir.path());
    EXPECT_EQ(Once(rig), kOncePublishedOrUnchanged);
    // A second URL would mean that the automatic start had made a check of its own beside the one
    // asked for.
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u);
}

TEST_F(OnceTest, StatusComesOnlyWhenTheUploadHasAnswered) {
    ConsoleRig rig(dir.path());
    rig.internet.hold = true;
    std::optional<int> status;
    // The helper Once would complete all the answers in one go, so the test calls RunOnce itself
    // and delivers them one at a time.
    RunOnce(rig.console, [&](int s) { status = s; });
    ASSERT_TRUE(rig.internet.completeNext());  // the fetch
    EXPECT_FALSE(status) << "the upload is still running";
    // The assertion also shows that the answer to the fetch has set off an upload, as nothing else
    // is left to complete.
    ASSERT_TRUE(rig.internet.completeNext());  // the upload
    EXPECT_EQ(status, kOncePublishedOrUnchanged);
}

TEST_F(OnceTest, EachEventReachesStandardErrorOnceAndOnlyWhenItMatters) {
    struct Row {
        const char* name;
        const char* addressFile;  // nullptr: none
        bool fetchOk;
        bool uploadOk;
        // The first line of the entry as it is logged. The blank after the colon of "Start : "
        // belongs to it, or the search below would not find the entry.
        const char* message;  // of the event's entry
        std::size_t logged;   // entries in the log (Start's own repeats the event's)
        // Only the unchanged address is kept quiet. A publication or a failure is printed in
        // either mode.
        bool quietPrints;     // --once without --verbose prints it
    };
    const Row rows[] = {
        {"published", nullptr, true, true, "Transfert OK", 2, true},
        {"unchanged", "1.2.3.4\r\n", true, true, "Start : ", 1, false},
        {"check page failed", "1.2.3.4\r\n", false, true, "Erreur HTTP", 2, true},
        {"upload failed", "5.6.7.8\r\n", true, false, "Erreur transfert !", 2, true},
    };
    for (const Row& row : rows) {
        // Each mode gets a directory and a rig of its own, since the first run would otherwise
        // leave its log and files to the second.
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (verbose ? ", --verbose" : ""));
            TempDir program;
            WriteFileBytes(program.file("quorvel.cfg"), kUsable);
            if (row.addressFile != nullptr) {
                WriteFileBytes(program.file("IP_Actu.php"), row.addressFile);
            }
            ConsoleRig rig(program.path());
            if (!row.fetchOk) {
                rig.internet.failFetches();
            }
            rig.internet.uploadsSucceed(row.uploadOk);
            std::ostringstream err;
            // Attached before the run, as entries made earlier would not reach the stream.
            CopyLogToStream(rig.console, err, verbose);
            Once(rig);
            // With its line end the message matches only where it closes the line, not inside a
            // longer one.
            const std::string entry = row.message + std::string("\r\n");
            std::size_t logged = 0;
            // Each search starts one character after the last match. From the same position it
            // would find that match again without end.
            for (auto at = rig.console.LogDirect.find(entry); at != std::string::npos;
                 at = rig.console.LogDirect.find(entry, at + 1)) {
                ++logged;
            }
            EXPECT_EQ(logged, row.logged) << rig.console.LogDirect;
            // The expected output is one line, built from the entry the run left in LogSauve. In
            // the rows with two log entries the second must therefore not be printed again.
            const std::string line = JournalLine(rig.console.LogSauve) + "\n";
            // The whole condition is worked out before the choice. For the unchanged address,
            // quiet mode expects an empty stream and --verbose expects the line.
            EXPECT_EQ(err.str(), verbose || row.quietPrints ? line : "");
        }
    }
}

// What one --check has told: its lines in the order they came, and the verdict, which stays empty
// if the last callback never came.
struct CheckRun {
    std::vector<std::string> lines;
    std::optional<bool> passed;
};

// Runs --check with the one fake as both ports and delivers all its answers before returning,
// because the callbacks refer to the local result. The function can share its name with the test
// suite below, since the test macro joins suite and test name into one class name.
CheckRun SelfCheck(const std::string& directory, FakeInternet& internet) {
    CheckRun run;
    RunSelfCheck(
        ProgramLocation{directory, "quorvel"}, internet, internet,
        [&](const std::string& line) { run.lines.push_back(line); },
        [&](bool ok) { run.passed = ok; });
    internet.completeAll();
    return run;
}

TEST(SelfCheck, OneVerdictPerStepWithItsCause) {
    struct Row {
        const char* name;
        // Both optionals are read below without asking whether they hold a value, so each new row
        // must fill them.
        std::optional<FetchResult> fetch;
        std::optional<UploadResult> login;
        // Each text is the beginning of a line. Where a row stops after "ok", only the verdict of
        // that step is compared.
        std::vector<std::string> lines;
        bool passed;
    };
    // A failed step does not stop the later ones: with status 404 for the page, the FTP log-in
    // still gets its own line, and only the final verdict turns false. A server that cannot set
    // file modes adds a note to its line and still passes.
    const Row rows[] = {
        {"all pass",
         FetchResult{true, "203.0.113.7", {}},
         UploadResult{true, {}},
         {"settings: ok", "check page: ok - http://127.0.0.1:8080/ip answered 203.0.113.7",
          "FTP login and directory: ok - logged in to 127.0.0.1:2121 as webuser, changed to "
          "/www and listed it"},
         true},
        {"the server cannot set modes",
         FetchResult{true, "203.0.113.7", {}},
         UploadResult{true, {}, "the server cannot set file modes (SITE CHMOD: 500 Unknown)"},
         {"settings: ok", "check page: ok",
          "FTP login and directory: ok - logged in to 127.0.0.1:2121 as webuser, changed to "
          "/www and listed it; note: the server cannot set file modes (SITE CHMOD: 500 Unknown)"},
         true},
        {"the check page fails",
         FetchResult{false, {}, "HTTP status 404"},
         UploadResult{true, {}},
         {"settings: ok", "check page: FAILED - HTTP status 404", "FTP login and directory: ok"},
         false},
        {"the login fails",
         FetchResult{true, "203.0.113.7", {}},
         UploadResult{false, "530 Login incorrect."},
         {"settings: ok", "check page: ok",
          "FTP login and directory: FAILED - 530 Login incorrect."},
         false},
    };
    for (const Row& row : rows) {
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"), kUsable);
        FakeInternet internet;
        // The answers are held back, so the order of the lines must hold even when none of them
        // comes at once.
        internet.hold = true;
        internet.fetches = {*row.fetch};
        internet.loginChecks = {*row.login};
        CheckRun run = SelfCheck(dir.path(), internet);
        // Stops the test on a wrong number of lines, because the loop below indexes both lists
        // with the same counter.
        ASSERT_EQ(run.lines.size(), row.lines.size()) << row.name;
        for (std::size_t i = 0; i < row.lines.size(); ++i) {
            EXPECT_EQ(run.lines[i].rfind(row.lines[i], 0), 0u) << row.name << ": " << run.lines[i];
        }
        EXPECT_EQ(run.passed, row.passed) << row.name;
        ASSERT_EQ(internet.loginCheckCalls.size(), 1u) << row.name;
        // The password must reach the log-in, though no line may show it.
        EXPECT_EQ(internet.loginCheckCalls[0].password, "pw") << row.name;
        EXPECT_TRUE(internet.uploadCalls.empty()) << row.name << ": nothing is stored";
        for (const std::string& line : run.lines) {
            // Searching for two letters works only as long as no expected text holds them in a
            // row, which is to be kept in mind when rows or the password change.
            EXPECT_EQ(line.find("pw"), std::string::npos) << "the password is never shown";
        }
    }
}

// The verdict is the check's own: what a check would refuse never passes here.
TEST(SelfCheck, JudgesTheAnswerAsTheCheckDoes) {
    // Written out in full because Private addresses is a key of [HTTP], while the extra text of
    // Settings() would put it under [FTP].
    const std::string privateOk =
        "[HTTP]\r\nRemote file=http://127.0.0.1:8080/ip\r\n"
        "Private addresses=Vrai\r\n[FTP]\r\nDomain Name=127.0.0.1\r\n"
        "Login=webuser\r\nPassword=pw\r\nFTP directory=/www\r\n";
    const struct {
        const char* name;
        std::string settings;
        const char* body;
        const char* line;
        bool passed;
    } rows[] = {
        {"a line break after the address", kUsable, "203.0.113.7\r\n",
         "check page: ok - http://127.0.0.1:8080/ip answered 203.0.113.7", true},
        {"a private address", kUsable, "192.168.1.5\n",
         "check page: FAILED - the check page answered a private address 192.168.1.5: it must "
         "run outside your network, or tick Accept private addresses in the settings (Private "
         "addresses=Vrai) for a check page inside it",
         false},
        {"a private address, accepted", privateOk, "192.168.1.5",
         "check page: ok - http://127.0.0.1:8080/ip answered 192.168.1.5", true},
        {"loopback", privateOk, "127.0.0.1",
         "check page: FAILED - the check page answered a loopback address 127.0.0.1, this "
         "machine's own: the check page runs on this machine or behind a proxy on it; a loopback "
         "address is never accepted",
         false},
    };
    for (const auto& row : rows) {
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"), row.settings);
        FakeInternet internet;
        // The fetch itself succeeds in all the rows, so a failure can come only from the judgement
        // of the body.
        internet.fetches = {FetchResult{true, row.body, {}}};
        internet.loginChecks = {UploadResult{true, {}}};
        CheckRun run = SelfCheck(dir.path(), internet);
        ASSERT_EQ(run.lines.size(), 3u) << row.name;
        EXPECT_EQ(run.lines[1].rfind(row.line, 0), 0u) << row.name << ": " << run.lines[1];
        if (row.passed) {
            EXPECT_EQ(run.lines[1], row.line) << row.name;
        }
        EXPECT_EQ(run.passed, row.passed) << row.name;
    }
}

// A self-signed server, a key log-in or a pinned SFTP host passes the check
// only when the log-in goes as the upload's would.
TEST(SelfCheck, LogsInWithTheUploadsOptions) {
    const struct {
        const char* name;
        const char* extra;
        // Has three states: without the key the request carries no choice at all, which is not the
        // same as false.
        std::optional<bool> passive;
    } rows[] = {
        {"secure options", "CA file=/etc/q/ca.pem\r\nKey file=/etc/q/id\r\nPassive=Vrai\r\n", true},
        {"active mode", "Passive=Faux\r\n", false},
        {"the kind's default", "", std::nullopt},
    };
    for (const auto& row : rows) {
        TempDir dir;
        WriteFileBytes(dir.file("quorvel.cfg"),
                       Settings("http://127.0.0.1:8080/ip", "sftp://127.0.0.1:2222", "webuser",
                                "pw", row.extra));
        FakeInternet internet;
        internet.fetches = {FetchResult{true, "203.0.113.7", {}}};
        internet.loginChecks = {UploadResult{true, {}}};
        // The report is dropped, because the test looks only at the request the fake has received.
        SelfCheck(dir.path(), internet);
        ASSERT_EQ(internet.loginCheckCalls.size(), 1u) << row.name;
        const UploadRequest& login = internet.loginCheckCalls[0];
        // The row is recognised by its name, so whoever renames it must change this text too. The
        // conversion to a string makes this a comparison of the text and not of pointers.
        const bool secure = std::string(row.name) == "secure options";
        EXPECT_EQ(login.caFile, secure ? "/etc/q/ca.pem" : "") << row.name;
        EXPECT_EQ(login.keyFile, secure ? "/etc/q/id" : "") << row.name;
        EXPECT_EQ(login.passive, row.passive) << row.name;
        // Expected in each row, the pinned host or not: the file lies beside the settings file,
        // and its name has a blank in it.
        EXPECT_EQ(login.knownHostsPath, dir.file("quorvel known_hosts")) << row.name;
    }
}

// The second page's line judges it as a check judges a change: it must
// answer the check page's address.
TEST(SelfCheck, TheSecondCheckPageHasAVerdictOfItsOwn) {
    // The two pages differ in their port, which is enough for the fake to tell their answers
    // apart.
    const std::string checkPage = "http://127.0.0.1:8080/ip";
    const std::string secondPage = "http://127.0.0.1:8081/ip";
    const struct {
        const char* name;
        std::string second;  // the key's value
        FetchResult checkPageAnswer;
        // The row whose second page is no web page has a good answer here, so only the scheme of
        // its URL can make it fail.
        FetchResult secondAnswer;
        std::string line;  // its start
        // The verdict of the whole run, not of this line. When only the check page fails, the
        // second page's line says ok and the run still fails.
        bool passed;
    } rows[] = {
        {"agrees", secondPage, FetchResult{true, "203.0.113.7", {}},
         FetchResult{true, "203.0.113.7\n", {}},
         "second check page: ok - " + secondPage + " answered 203.0.113.7, as the check page did",
         true},
        {"disagrees", secondPage, FetchResult{true, "203.0.113.7", {}},
         FetchResult{true, "203.0.113.99", {}},
         "second check page: FAILED - The check page \"" + checkPage +
             "\" answered 203.0.113.7 but the second check page \"" + secondPage +
             "\" answered 203.0.113.99",
         false},
        {"fails", secondPage, FetchResult{true, "203.0.113.7", {}},
         FetchResult{false, {}, "HTTP status 503"},
         "second check page: FAILED - The second check page \"" + secondPage +
             "\" could not confirm the address 203.0.113.7 (HTTP status 503)",
         false},
        {"the check page fails", secondPage, FetchResult{false, {}, "HTTP status 404"},
         FetchResult{true, "203.0.113.7", {}},
         "second check page: ok - " + secondPage +
             " answered 203.0.113.7; the check page gave no address to compare",
         false},
        {"both fail", secondPage, FetchResult{false, {}, HttpStatusCause(404)},
         FetchResult{false, {}, HttpStatusCause(503)},
         "second check page: FAILED - HTTP status 503 from the second check page. The web "
         "server failed",
         false},
        {"a private answer, the check page failing", secondPage,
         FetchResult{false, {}, "HTTP status 404"}, FetchResult{true, "10.0.0.2", {}},
         "second check page: FAILED - the second check page answered a private address 10.0.0.2",
         false},
        {"not a web page", "ftp://127.0.0.1/ip", FetchResult{true, "203.0.113.7", {}},
         FetchResult{true, "203.0.113.7", {}},
         "second check page: FAILED - not tried: [HTTP] Second check page must start with "
         "http:// or https://",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // The file is written out here because Second check page belongs under [HTTP], where
        // Settings() has no place for more keys.
        WriteFileBytes(dir.file("quorvel.cfg"),
                       "[HTTP]\r\nRemote file=" + checkPage +
                           "\r\nSecond check page=" + row.second +
                           "\r\n[FTP]\r\nDomain Name=127.0.0.1\r\nLogin=webuser\r\nPassword=pw\r\n"
                           "FTP directory=/www\r\n");
        FakeInternet internet;
        internet.hold = true;
        // The answers hang on the URL and not on the order of the requests, so the test does not
        // depend on which page is asked first.
        internet.pages = {{checkPage, {row.checkPageAnswer}}, {row.second, {row.secondAnswer}}};
        CheckRun run = SelfCheck(dir.path(), internet);
        // The second page adds a fourth line, which stands between those of the check page and the
        // FTP log-in.
        ASSERT_EQ(run.lines.size(), 4u);
        EXPECT_EQ(run.lines[2].rfind(row.line, 0), 0u) << run.lines[2];
        // No log-in answer is scripted, so this relies on the fake letting a log-in succeed by
        // default. It also shows that a failing page does not keep the log-in from being tried.
        EXPECT_EQ(run.lines[3].rfind("FTP login and directory: ok", 0), 0u) << run.lines[3];
        EXPECT_EQ(run.passed, row.passed);
    }
}

TEST(SelfCheck, UnusableSettingsTryNothingAndSayWhatToFillIn) {
    const struct {
        const char* name;
        std::optional<std::string> file;
        // Each part is searched for by itself, so their order in the line is not tested.
        std::vector<std::string> said;  // in the settings line
    } rows[] = {
        {"placeholders",
         Settings("http://your-web-server.invalid/ip", "your-ftp-server.invalid", "toto"),
         {"settings: FAILED - [HTTP] Remote file", "placeholder", "; and [FTP] Domain Name"}},
        {"an empty file",
         "",
         {"names neither the check page nor the FTP server", "[HTTP] Remote file",
          "[FTP] Domain Name, Login, Password and FTP directory", "settings window"}},
        {"no connection, only [Settings]",
         "[Settings]\r\nTTimer=2\r\n",
         {"names neither the check page nor the FTP server"}},
        {"no file",
         std::nullopt,
         {"no settings file", "Create it", "settings window", "[HTTP] Remote file"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        if (row.file) {
            WriteFileBytes(dir.file("quorvel.cfg"), *row.file);
        }
        FakeInternet internet;
        // The fake has no scripted answers, as nothing may be asked of it.
        CheckRun run = SelfCheck(dir.path(), internet);
        ASSERT_EQ(run.lines.size(), 3u);
        EXPECT_EQ(run.lines[0].rfind("settings: FAILED - ", 0), 0u) << run.lines[0];
        EXPECT_NE(run.lines[0].find(dir.file("quorvel.cfg")), std::string::npos) << run.lines[0];
        for (const std::string& part : row.said) {
            EXPECT_NE(run.lines[0].find(part), std::string::npos) << run.lines[0];
        }
        // The report keeps its three lines when nothing can be tried. A reader then sees a verdict
        // for each step instead of a list that breaks off.
        EXPECT_EQ(run.lines[1].rfind("check page: FAILED - not tried", 0), 0u) << run.lines[1];
        EXPECT_EQ(run.lines[2].rfind("FTP login and directory: FAILED - not tried", 0), 0u)
            << run.lines[2];
        // An empty optional is not equal to false, so a verdict that never came fails here, where
        // a plain negation would let it pass.
        EXPECT_EQ(run.passed, false);
        EXPECT_TRUE(internet.fetchedUrls.empty());
        EXPECT_TRUE(internet.loginCheckCalls.empty());
        // In the row without a file this shows that the check has not created one, as a first run
        // of the program would.
        EXPECT_EQ(FileExists(dir.file("quorvel.cfg")), row.file.has_value())
            << "--check writes none";
    }
}

TEST(SelfCheck, AnAnswerWithControlCharactersIsShownHarmless) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kUsable);
    FakeInternet internet;
    // The cause carries a raw ESC and a raw line feed. Printed as they are, the first could colour
    // the terminal and the second would start a line that looks like a verdict.
    internet.fetches = {FetchResult{false, {}, "answer is not one address: \"x\x1b[31m\nforged\""}};
    CheckRun run = SelfCheck(dir.path(), internet);
    // Only the line of the check page matters here, so it is enough that it exists.
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1],
              "check page: FAILED - answer is not one address: \"x\\x1B[31m\\nforged\"");
}

// A cause made visible where it was made is shown as it is: escaped once, a
// page's ESC reads \x1B, and its own backslash \\ (not \\x1B and \\\\).
TEST(SelfCheck, ACauseEscapedAtItsSourceIsNotEscapedAgain) {
    TempDir dir;
    WriteFileBytes(dir.file("quorvel.cfg"), kUsable);
    FakeInternet internet;
    const std::string cause = NotAnAddressCause("x\x1b[2J\\y");
    // Makes sure that the cause is escaped before it goes in. Without that, the comparison below
    // would say nothing about escaping twice.
    ASSERT_NE(cause.find("x\\x1B[2J\\\\y"), std::string::npos) << cause;
    internet.fetches = {FetchResult{false, {}, cause}};
    // This cause holds a visible backslash and no control character, so it must come out
    // unchanged, without a second backslash.
    internet.loginChecks = {UploadResult{false, "Login refused: 530 \\x41"}};
    CheckRun run = SelfCheck(dir.path(), internet);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[1], "check page: FAILED - " + cause);
    EXPECT_EQ(run.lines[2], "FTP login and directory: FAILED - Login refused: 530 \\x41");
}

}  // namespace
