// SPDX-License-Identifier: GPL-3.0-or-later
// The program to run on a change: its words, its arguments and environment,
// one that hangs, fails or is missing, one run at a time; and, with the real
// program, an answer of a hostile check page never reaching its command line.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/RunOnChange.h"
#include "base/EventLoop.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
// The limit on a whole Runner run, and the one handed to the real program's process, so a run that
// never ends becomes a failed expectation and not a stuck test.
constexpr auto kBound = 20s;

// Puts the shell line in front, so a body holds plain commands. The mode is set by chmod, which
// the umask does not alter; 0644 thus gives a script that exists but cannot be executed.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body,
                   mode_t mode = 0755) {
    const std::string path = dir.file(name);
    WriteFileBytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), mode);
    return path;
}

// Runs publications through a ChangeProgram until it is idle (bounded).
struct Runner {
    // The order of these members matters: the program is built from the loop and the directory, so
    // both come before it, and it is destroyed before them.
    EventLoop loop;
    TempDir dir;
    ChangeProgram program{loop, dir.path()};
    std::vector<std::string> reports;
    Runner() {
        // Both callbacks hold this Runner's address, so a copy of a Runner would still report into
        // the original.
        program.report = [this](const std::string& line, const Publication&) {
            reports.push_back(line);
        };
        program.idle = [this] { loop.quit(0); };
    }
    // Hands over all the publications before the loop turns, so those after the first pile up
    // behind it. The test of one run at a time depends on that.
    void run(const std::string& command, const std::vector<Publication>& publications) {
        program.setCommand(command);
        for (const Publication& p : publications) {
            program.run(p);
        }
        // Quits with 1 where idle quits with 0; the loop's result therefore tells a run that hung
        // from one that ended.
        const EventLoop::Id bound = loop.after(kBound, [this] { loop.quit(1); });
        // A program that cannot be started may leave nothing running. Entering the loop then could
        // leave the bound as the only thing to end it.
        if (program.busy()) {
            EXPECT_EQ(loop.run(), 0) << "the runs did not end in time";
        }
        // Without this the bound would stay armed on the loop and could end a later run on the
        // same Runner.
        loop.cancel(bound);
    }
};

// The old address, the new one, whether it is IPv6, and the targets. The program sees the false as
// the word IPv4.
const Publication kChange{"198.51.100.4", "203.0.113.7", false, "ftp"};

// No shell reads the value: $(rm, the backquotes, the pipe and > come out as ordinary words, to be
// passed on as they are.
TEST(RunOnChange, ValuesAreSplitIntoWordsAsADesktopEntrysExecLine) {
    struct Row {
        const char* value;
        std::vector<std::string> words;
        // True when the split must state a problem; the row that is refused yields no words at
        // all.
        bool refused;
    };
    // Inside double quotes a backslash is dropped before a quote, a dollar or another backslash,
    // and kept before anything else, so \n stays two characters. A pair of quotes with nothing
    // between them is still a word. An empty value gives no words but is no error.
    const Row rows[] = {
        {"notify-me", {"notify-me"}, false},
        {"  /usr/bin/tell   a  b ", {"/usr/bin/tell", "a", "b"}, false},
        {R"(/opt/my tool/x "two words" "")", {"/opt/my", "tool/x", "two words", ""}, false},
        {R"("/opt/my tool/x" --say="hello there")", {"/opt/my tool/x", "--say=hello there"}, false},
        {R"("a \"quoted\" \$HOME \\ \n")", {R"(a "quoted" $HOME \ \n)"}, false},
        {"echo $(rm -rf /) ; `id` | x > y",
         {"echo", "$(rm", "-rf", "/)", ";", "`id`", "|", "x", ">", "y"},
         false},
        {R"(tell "open)", {}, true},
        {"", {}, false},
    };
    for (const Row& row : rows) {
        const CommandWords split = SplitCommandWords(row.value);
        EXPECT_EQ(split.words, row.words) << row.value;
        EXPECT_EQ(!split.problem.empty(), row.refused) << row.value;
    }
}

TEST(RunOnChange, TheProgramGetsTheAddressesAsArgumentsAndInItsEnvironment) {
    Runner r;
    const std::string out = r.dir.file("out");
    // Writes the arguments one to a line in brackets, so a word with a space that got split would
    // show. The environment follows, sorted to make its order fixed; NOTIFY_SOCKET is in the
    // pattern so that a leaked one would appear in the output.
    const std::string script = Script(
        r.dir, "tell",
        "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + out +
            "\nenv | grep -E '^(QUORVEL_(OLD|NEW|FAMILY|TARGETS)|NOTIFY_SOCKET)=' | sort >> " +
            out + "\n");
    ::setenv("NOTIFY_SOCKET", "@not-for-children", 1);
    // The path is quoted to stay one word whatever the directory is called. The words from the
    // settings come first, then old address, new address and family.
    r.run("\"" + script + "\" first \"second word\"", {kChange});
    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ(ReadFileOrEmpty(out),
              "[first]\n[second word]\n[198.51.100.4]\n[203.0.113.7]\n[IPv4]\n"
              "QUORVEL_FAMILY=IPv4\nQUORVEL_NEW=203.0.113.7\nQUORVEL_OLD=198.51.100.4\n"
              "QUORVEL_TARGETS=ftp\n");
    ASSERT_EQ(r.reports.size(), 1u);
    // The report names the program's own word in quotes, without the arguments that followed it.
    EXPECT_EQ(r.reports[0], "\"" + script + "\" exited with status 0");
}

// However a run goes wrong, it yields exactly one report, and in time.
TEST(RunOnChange, OneThatFailsHangsOrIsMissingIsSaidAndBounded) {
    struct Row {
        const char* name;
        std::string body;  // "" : no such file
        mode_t mode;
        std::string said;
    };
    // In the hanging row the shell waits for a sleep of 60 seconds that it started itself, so the
    // run must end without waiting for that child. The row ended by a signal kills its own shell,
    // $$ being the shell's process id, and 15 is SIGTERM.
    const Row rows[] = {
        {"fails", "echo 'no route to the API' >&2\necho second >&2\nexit 3\n", 0755,
         "exited with status 3: no route to the API"},
        {"hangs with a child of its own", "sleep 60 &\nwait\n", 0755, "was killed after 300 ms"},
        {"ends by a signal", "kill -TERM $$\n", 0755, "was ended by signal 15"},
        {"not executable", "exit 0\n", 0644, "but it is not executable"},
        {"missing", "", 0, "but it cannot be found"},
    };
    for (const Row& row : rows) {
        Runner r;
        // Has to be set before the run starts; the same 300 appears in the text expected of the
        // hanging row.
        r.program.limitMs = 300;
        // An empty body creates no file, so the path names something that is not there.
        const std::string path =
            row.body.empty() ? r.dir.file("gone") : Script(r.dir, "prog", row.body, row.mode);
        const auto before = std::chrono::steady_clock::now();
        r.run(path, {kChange});
        // Far above the limit of 300 ms, to allow for a slow machine, yet far below the 60 seconds
        // of the sleeping child.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << row.name;
        ASSERT_EQ(r.reports.size(), 1u) << row.name;
        EXPECT_NE(r.reports[0].find(row.said), std::string::npos)
            << row.name << ": " << r.reports[0];
        // Looking at the file finds only what is wrong before a start. The three rows with mode
        // 0755 pass here although their runs fail, hang or die; the ones with 0644 and with no
        // file do not.
        EXPECT_EQ(ChangeProgramProblem(path, r.dir.path()).empty(), row.mode == 0755) << row.name;
    }
}

TEST(RunOnChange, ItNeverRunsTwiceAtOnce) {
    Runner r;
    const std::string out = r.dir.file("out");
    // The command has no words of its own, so $2 is the new address. The pause between the two
    // lines gives an overlapping run time to put its start before the other's end.
    const std::string script =
        Script(r.dir, "slow",
               "echo \"start $2\" >> " + out + "\nsleep 0.2\necho \"end $2\" >> " + out + "\n");
    r.run(script, {kChange, Publication{"2001:db8::1", "2001:db8::2", true, "ftp"},
                   Publication{"203.0.113.7", "203.0.113.8", false, "ftp"}});
    // The second IPv4 change waited behind the first with the IPv6 one; the
    // last waiting IPv4 run takes the latest address.
    EXPECT_EQ(ReadFileOrEmpty(out),
              "start 203.0.113.7\nend 203.0.113.7\nstart 2001:db8::2\nend "
              "2001:db8::2\nstart 203.0.113.8\nend 203.0.113.8\n");
}

TEST(RunOnChange, ANameWithoutASlashIsLookedUpInPathAndARelativeOneBesideTheSettings) {
    TempDir dir;
    Script(dir, "here", "exit 0\n");
    std::string why;
    // Expects a PATH in which /usr/bin is the first directory that holds sh.
    EXPECT_EQ(FindChangeProgram("sh", dir.path(), &why).value_or(""), "/usr/bin/sh") << why;
    EXPECT_EQ(FindChangeProgram("./here", dir.path(), &why).value_or(""), dir.file("./here"))
        << why;
    // A failed lookup returns no value and leaves its reason in the string passed in.
    EXPECT_FALSE(FindChangeProgram("quorvel-no-such-program", dir.path(), &why));
    EXPECT_NE(why.find("no program of that name is in PATH"), std::string::npos) << why;
}

// The real program: the program runs after a publication with the judged
// address, and its end is an entry of its own in the log; an answer of a
// hostile page that would be a command is never published, so never run.
TEST(RunOnChange, TheRealProgramRunsItAfterAPublicationOnlyWithAJudgedAddress) {
    struct Row {
        const char* name;
        std::string answer;
        bool runs;
    };
    // The second and third answers begin with a valid address and are refused all the same: the
    // answer is judged as a whole, not by its first word or line.
    const Row rows[] = {
        {"an address", "203.0.113.7\n", true},
        {"a command after it", "203.0.113.7 $(touch /tmp/x); rm -rf ~", false},
        {"a second line", "203.0.113.7\n--output=/etc/passwd", false},
        {"an option", "--help", false},
    };
    for (const Row& row : rows) {
        HttpTestServer page;
        page.setRootBody(row.answer);
        FtpTestServer ftp;
        ProgramProcess once;
        const std::string out = once.file("out");
        const std::string script = once.file("tell");
        // The line on standard error is what the report quotes after the exit status; the file
        // shows the arguments and the targets.
        WriteFileBytes(script, "#!/bin/sh\nprintf '[%s]' \"$@\" > " + out +
                                   "\necho \"$QUORVEL_TARGETS\" >> " + out + "\necho done >&2\n");
        ::chmod(script.c_str(), 0755);
        WriteFileBytes(once.file("quorvel.cfg"),
                       "[HTTP]\r\nRemote file=" + page.url("/") +
                           "\r\n[FTP]\r\nDomain Name=" + ftp.host() + "\r\nLogin=" + ftp.user() +
                           "\r\nPassword=" + ftp.password() +
                           "\r\nFTP directory=/\r\n[Settings]\r\nSave Log=Vrai\r\n"
                           "Run on change=./tell \"to me\"\r\n");
        // The address published last. It makes the page's answer a change, and comes back as the
        // old address among the arguments.
        WriteFileBytes(once.file("IP_Actu.php"), "198.51.100.4\r\n");
        EXPECT_EQ(once.run({"--once"}, kBound), row.runs ? 0 : 1) << row.name << "\n"
                                                                  << once.standardError();
        if (!row.runs) {
            // The script creates this file as its first act, so its absence shows that the script
            // never started.
            EXPECT_FALSE(FileExists(out)) << row.name;
            continue;
        }
        // printf repeats its format for each argument and adds no line break, so the brackets run
        // together until the echo of the targets ends the line.
        EXPECT_EQ(ReadFileOrEmpty(out), "[to me][198.51.100.4][203.0.113.7][IPv4]ftp\n");
        EXPECT_NE(once.standardError().find(
                      "quorvel: run on change: \"./tell\" exited with status 0: done\n"),
                  std::string::npos)
            << once.standardError();
        const std::string log = ReadFileOrEmpty(once.file("quorvel Log.txt"));
        // A search with rfind from position 0 matches at the start alone, so the publication has
        // to be the first entry of the log.
        EXPECT_EQ(log.rfind("Transfert OK\r\n", 0), 0u) << log;
        EXPECT_NE(log.find("\r\nRun on change : \"./tell\" exited with status 0: done\r\n"),
                  std::string::npos)
            << log;
        // Searches from the run's entry onwards, since the entry of the upload before it may carry
        // the same address.
        EXPECT_NE(log.find(" - IP = 203.0.113.7\r\n", log.find("Run on change")), std::string::npos)
            << log;
    }
}

// The page and the FTP server are there to answer, so the missing program is what the exit status
// of 1 is about.
TEST(RunOnChange, SelfCheckNamesAProgramThatCannotRun) {
    HttpTestServer page;
    page.setRootBody("203.0.113.7");
    FtpTestServer ftp;
    ProgramProcess check;
    WriteFileBytes(check.file("quorvel.cfg"),
                   "[HTTP]\r\nRemote file=" + page.url("/") + "\r\n[FTP]\r\nDomain Name=" +
                       ftp.host() + "\r\nLogin=" + ftp.user() + "\r\nPassword=" + ftp.password() +
                       "\r\nFTP directory=/\r\n[Settings]\r\nRun on change=/nonexistent/tell\r\n");
    EXPECT_EQ(check.run({"--check"}, kBound), 1);
    EXPECT_NE(check.standardOutput().find("run on change: FAILED - [Settings] Run on change names "
                                          "\"/nonexistent/tell\", but it cannot be found"),
              std::string::npos)
        << check.standardOutput();
}

}  // namespace
