// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunOnChange.h"
#include "base/Catalogue.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/FormConsole.h"
#include "base/FileIO.h"
#include "base/TextOut.h"
#include "config/ProgramPaths.h"
#include "net/TransferCause.h"
#include "ports/Clock.h"

// Runs the command of the "Run on change" setting after a publication, without a shell and without
// blocking the event loop. The value is split into words, the first word is resolved to an
// executable file, and a child is forked with the addresses added to its arguments and
// environment. Publications queue up, and one child runs at a time: its end is noticed through the
// loop, turned into one report line, and then the next queued publication starts.
// ChangeProgramProblem goes through the same splitting and lookup without starting anything.
// RunProgramOnChange connects all this to the console and the state recorder, and the objects it
// is given must outlive those hooks.
extern char** environ;

namespace {

// Bounds both what is stored of the child's error line and what a report shows of it, so a program
// that writes without a newline cannot make the text grow.
constexpr std::size_t kFirstLineBytes = 300;
constexpr int kPollMs = 200;  // only without pidfds (kernels before 5.3)

// Names of the environment that are the program's own business: the service
// manager's socket and watchdog, and the values given to the program.
bool Withheld(std::string_view entry) {
    // Each name carries its '=', so the prefix test matches that variable alone: NOTIFY_SOCKET_X=1
    // would still be passed on.
    for (std::string_view name :
         {"NOTIFY_SOCKET=", "WATCHDOG_USEC=", "WATCHDOG_PID=", "QUORVEL_OLD=", "QUORVEL_NEW=",
          "QUORVEL_FAMILY=", "QUORVEL_TARGETS="}) {
        if (entry.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Returns "" when path can be run. stat follows symbolic links, so a link to a program is
// accepted. The file type is tested before the execute permission because a directory usually has
// that permission too.
std::string ExecutableProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return CauseText("it cannot be found (%1)", {std::strerror(errno)});
    }
    if (!S_ISREG(info.st_mode)) {
        return CauseText("it is not a regular file");
    }
    if (::access(path.c_str(), X_OK) != 0) {
        return CauseText("it is not executable (chmod +x it)");
    }
    return {};
}

}  // namespace

// One pass with two flags. quoted says whether blanks are literal; inWord says whether a word has
// begun, even one with no characters yet. For example, run "a b"c "" gives three words: run, a bc
// and an empty one. Outside quotes a backslash is an ordinary character.
CommandWords SplitCommandWords(std::string_view text) {
    CommandWords result;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The backslash is dropped only before one of these four characters; before another,
            // as in "\n", both characters stay in the word.
            if (c == '\\' && i + 1 < text.size() &&
                std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
                word += text[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                result.words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '"') {
            quoted = true;
            // Set at the opening quote, so that "" counts as a word although nothing is added to
            // it.
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The words gathered so far are dropped, so a caller that looks only at words cannot run half
    // a command.
    if (quoted) {
        result.words.clear();
        result.problem = CauseText("has a double quote that is not closed");
        return result;
    }
    if (inWord) {
        result.words.push_back(word);
    }
    return result;
}

std::optional<std::string> FindChangeProgram(const std::string& word, const std::string& directory,
                                             std::string* why) {
    // Fills why, when the caller wants it, and yields the empty result. The path is shown beside
    // the word only where they differ, as for a relative name joined to directory.
    const auto refuse = [&](const std::string& path, const std::string& problem) {
        if (why != nullptr) {
            *why = path != word ? CauseText("[Settings] Run on change names %1 (%2), but %3",
                                            {QuoteVisible(word, kShownNameBytes),
                                             EscapeVisible(path, kShownNameBytes), problem})
                                : CauseText("[Settings] Run on change names %1, but %2",
                                            {QuoteVisible(word, kShownNameBytes), problem});
        }
        return std::nullopt;
    };
    if (word.find('/') != std::string::npos) {
        const std::string path = word[0] == '/' ? word : JoinPath(directory, word);
        if (std::string problem = ExecutableProblem(path); !problem.empty()) {
            return refuse(path, problem);
        }
        return path;
    }
    const char* variable = std::getenv("PATH");
    // An empty PATH is treated like an unset one.
    const std::string search =
        variable != nullptr && *variable != '\0' ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::string firstProblem;
    std::size_t start = 0;
    // With "/a:/b" the first round takes "/a" and sets start to 3; the second finds no colon,
    // takes "/b" up to the size, 5, and sets start to 6, which ends the loop.
    while (start <= search.size()) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const std::string folder = search.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') {
            continue;  // a relative folder of PATH would depend on where the program was started
        }
        const std::string path = JoinPath(folder, word);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            continue;
        }
        // A file of that name that cannot be run does not end the search, since a later folder may
        // hold one that can. Only the first such problem is kept, to explain a search that finds
        // nothing.
        if (std::string problem = ExecutableProblem(path); !problem.empty()) {
            if (firstProblem.empty()) {
                firstProblem = path;
                firstProblem += ": ";
                firstProblem += problem;
            }
            continue;
        }
        return path;
    }
    return refuse(word, firstProblem.empty()
                            ? CauseText("no program of that name is in PATH (%1); write its "
                                        "full path",
                                        {EscapeVisible(search, kShownNameBytes)})
                            : EscapeVisible(firstProblem, kShownNameBytes));
}

// Uses the same two steps as startNext, so the check and a real run judge a value alike. A value
// of blanks has no words and is no problem.
std::string ChangeProgramProblem(std::string_view value, const std::string& directory) {
    const CommandWords split = SplitCommandWords(value);
    if (!split.problem.empty()) {
        return CauseText("[Settings] Run on change %1", {split.problem});
    }
    if (split.words.empty()) {
        return {};
    }
    std::string why;
    if (!FindChangeProgram(split.words.front(), directory, &why)) {
        return why;
    }
    return {};
}

// ---------------------------------------------------------------------------

ChangeProgram::ChangeProgram(EventLoop& loop, std::string directory)
    : loop_(loop), directory_(std::move(directory)) {}

ChangeProgram::~ChangeProgram() {
    // Emptied without reports: publications still waiting are dropped.
    queue_.clear();
    // The kill goes to the group and to the child itself, because the child creates its group only
    // after the fork and may not have got that far. The waitpid then leaves no zombie behind.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    for (EventLoop::Id watch : {pidWatch_, errWatch_}) {
        if (watch != 0) {
            loop_.remove(watch);
        }
    }
    for (EventLoop::Id timer : {limitTimer_, pollTimer_}) {
        if (timer != 0) {
            loop_.cancel(timer);
        }
    }
    for (int fd : {pidFd_, errFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The queue holds at most one entry per family. If A to B is waiting and B to C arrives, the entry
// becomes A to C. The publication being run has already left the queue and is not changed.
void ChangeProgram::run(const Publication& publication) {
    for (Publication& waiting : queue_) {
        if (waiting.ipv6 == publication.ipv6) {
            // The latest address of the family, from the one the server held
            // before the first.
            waiting.newAddress = publication.newAddress;
            waiting.targets = publication.targets;
            return;
        }
    }
    queue_.push_back(publication);
    // While a child runs, nothing starts here; ended calls startNext once that child is reaped.
    if (pid_ <= 0) {
        startNext();
    }
}

// Takes entries until a child has started or the queue is empty. An entry that cannot start is
// reported and the loop moves on, so one failure does not hold up those behind it.
void ChangeProgram::startNext() {
    while (pid_ <= 0 && !queue_.empty()) {
        const Publication p = queue_.front();
        queue_.pop_front();
        // Kept in a member because finish hands it to report, possibly long after this call has
        // returned.
        current_ = p;
        // Split at each start, so a waiting publication runs with the command set last.
        const CommandWords split = SplitCommandWords(command_);
        // A blank command drops the publication without a report; only a value that cannot be
        // split gets one.
        if (split.words.empty()) {
            if (!split.problem.empty()) {
                finish(CauseText("not run: %1",
                                 {CauseText("[Settings] Run on change %1", {split.problem})}));
            }
            continue;
        }
        std::string why;
        const std::optional<std::string> path =
            FindChangeProgram(split.words.front(), directory_, &why);
        if (!path) {
            finish(CauseText("not run: %1", {why}));
            continue;
        }
        program_ = split.words.front();
        const char* family = p.ipv6 ? "IPv6" : "IPv4";
        // Everything the child needs is made before the fork: after it only
        // calls that are safe in a copy of a threaded process.
        std::vector<std::string> arguments = split.words;
        // The addresses follow the setting's own arguments: notify -q is run as notify -q OLD NEW
        // IPv4.
        arguments.insert(arguments.end(), {p.oldAddress, p.newAddress, family});
        std::vector<std::string> environment;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            // Leaving out inherited QUORVEL_ values also keeps those names from appearing twice
            // once the new ones are added below.
            if (!Withheld(*entry)) {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("QUORVEL_OLD=" + p.oldAddress);
        environment.push_back("QUORVEL_NEW=" + p.newAddress);
        environment.push_back(std::string("QUORVEL_FAMILY=") + family);
        environment.push_back("QUORVEL_TARGETS=" + p.targets);
        // These pointers lead into the strings of arguments, and envp's into environment, so
        // neither vector may change between here and the exec. Both lists must end with a null
        // pointer.
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (std::string& a : arguments) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        envp.reserve(environment.size() + 1);
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        int errors[2];
        if (::pipe2(errors, O_CLOEXEC) != 0) {
            finish(CauseText("not run: no pipe (%1)", {std::strerror(errno)}));
            continue;
        }
        // Opened before the fork and shared by the child's input and output. If the open fails,
        // the child keeps the descriptors it inherited.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Its own process group, so a kill reaches what it starts; and
            // gone with this process, whichever way it ends.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent ended before prctl took effect, no death signal would come; a changed
            // parent id reveals that, and the child leaves.
            if (::getppid() != parent) {
                ::_exit(127);
            }
            // The signal mask and ignored signals survive execve, so both are reset here;
            // otherwise the program would start with this process's settings.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            std::signal(SIGPIPE, SIG_DFL);
            std::signal(SIGXFSZ, SIG_DFL);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
            }
            ::dup2(errors[1], 2);
            // No descriptor of this process (the lock, sockets) goes along.
            ::syscall(SYS_close_range, 3U, ~0U, 0U);
            ::execve(path->c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errors[1]);
        if (null >= 0) {
            ::close(null);
        }
        if (child < 0) {
            ::close(errors[0]);
            finish(CauseText("not run: cannot start it (%1)", {std::strerror(errno)}));
            continue;
        }
        // From here the run counts as under way. The fields of the run before are reset before a
        // watch or timer can use them.
        pid_ = child;
        killed_ = false;
        firstLine_.clear();
        lineDone_ = false;
        // Made non-blocking because readErrors reads until nothing is left, which would otherwise
        // stall the whole loop.
        errFd_ = errors[0];
        ::fcntl(errFd_, F_SETFL, ::fcntl(errFd_, F_GETFL) | O_NONBLOCK);
        errWatch_ = loop_.watch(errFd_, EPOLLIN, [this](std::uint32_t) { readErrors(); });
        const auto reap = [this] {
            int status = 0;
            // WNOHANG returns at once when the child is still running, so a wake-up that comes too
            // early does nothing.
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended(status);
            }
        };
        // The pidfd becomes readable when the child ends. The child stays unreaped until reap
        // runs, so its pid cannot pass to another process in between.
        pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        if (pidFd_ >= 0) {
            pidWatch_ = loop_.watch(pidFd_, EPOLLIN, [reap](std::uint32_t) { reap(); });
        } else {
            auto poll = std::make_shared<std::function<void()>>();
            *poll = [this, reap, weak = std::weak_ptr(poll)] {
                pollTimer_ = 0;
                reap();
                if (pid_ > 0) {
                    if (auto again = weak.lock()) {
                        pollTimer_ = loop_.after(EventLoop::Milliseconds(kPollMs), *again);
                    }
                }
            };
            pollTimer_ = loop_.after(EventLoop::Milliseconds(kPollMs), [poll] { (*poll)(); });
        }
        // Only marks and kills. The child's end still arrives through reap, and ended then writes
        // the single report. The id is cleared first because a timer that has fired must not be
        // cancelled later.
        limitTimer_ = loop_.after(EventLoop::Milliseconds(limitMs), [this] {
            limitTimer_ = 0;
            if (pid_ > 0) {
                killed_ = true;
                ::kill(-pid_, SIGKILL);
                ::kill(pid_, SIGKILL);
            }
        });
        return;
    }
    // Reached when nothing could be started or nothing was waiting; after a successful start the
    // function has already returned.
    if (pid_ <= 0 && queue_.empty() && idle) {
        idle();
    }
}

void ChangeProgram::readErrors() {
    char bytes[4096];
    for (;;) {
        const ssize_t n = ::read(errFd_, bytes, sizeof bytes);
        if (n > 0) {
            // Only the first line is kept; the rest is read and dropped, so
            // the program never waits on a full pipe.
            for (ssize_t i = 0; i < n && !lineDone_; ++i) {
                if (bytes[i] == '\n') {
                    // Blank lines at the start do not count: the line is done only once it holds
                    // some text.
                    lineDone_ = !firstLine_.empty();
                } else if (bytes[i] != '\r' && firstLine_.size() < kFirstLineBytes) {
                    firstLine_ += bytes[i];
                }
            }
            continue;
        }
        // End of file or a real error closes the pipe and clears the members, so no one closes it
        // twice. EAGAIN and EINTR leave the watch in place for the next wake-up.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            loop_.remove(errWatch_);
            errWatch_ = 0;
            ::close(errFd_);
            errFd_ = -1;
        }
        return;
    }
}

// Called once per started child, after it is reaped. pid_ is cleared first, since the number may
// now belong to another process and must not be killed.
void ChangeProgram::ended(int status) {
    pid_ = -1;
    if (pidWatch_ != 0) {
        loop_.remove(pidWatch_);
        pidWatch_ = 0;
    }
    if (pidFd_ >= 0) {
        ::close(pidFd_);
        pidFd_ = -1;
    }
    for (EventLoop::Id* timer : {&limitTimer_, &pollTimer_}) {
        if (*timer != 0) {
            loop_.cancel(*timer);
            *timer = 0;
        }
    }
    // What it wrote before it ended; a child of its own that keeps the pipe
    // open is not waited for.
    if (errFd_ >= 0) {
        readErrors();
        // readErrors may have met the end of the pipe and closed everything itself, so the watch
        // and the descriptor are each tested again.
        if (errWatch_ != 0) {
            loop_.remove(errWatch_);
            errWatch_ = 0;
        }
        if (errFd_ >= 0) {
            ::close(errFd_);
            errFd_ = -1;
        }
    }
    std::string line = QuoteVisible(program_, kShownNameBytes);
    // Tested before the status, which would only say signal 9. A limit of 30000 reads as "30 s",
    // one of 250 as "250 ms".
    if (killed_) {
        line = limitMs % 1000 == 0
                   ? CauseText("%1 was killed after %2 s", {line, std::to_string(limitMs / 1000)})
                   : CauseText("%1 was killed after %2 ms", {line, std::to_string(limitMs)});
    } else if (WIFEXITED(status)) {
        // Status 127 may also mean that execve failed, because the child then exits with that
        // number.
        line = CauseText("%1 exited with status %2", {line, std::to_string(WEXITSTATUS(status))});
    } else if (WIFSIGNALED(status)) {
        line = CauseText("%1 was ended by signal %2", {line, std::to_string(WTERMSIG(status))});
    }
    if (!firstLine_.empty()) {
        // A pattern of its own: the status's number would take the line in.
        line = WIFEXITED(status) && !killed_
                   ? CauseText("%1 exited with status %2: %3",
                               {QuoteVisible(program_, kShownNameBytes),
                                std::to_string(WEXITSTATUS(status)),
                                EscapeVisible(firstLine_, kFirstLineBytes)})
                   : CauseText("%1: %2", {line, EscapeVisible(firstLine_, kFirstLineBytes)});
    }
    // Reported before startNext, which overwrites current_, program_ and firstLine_ for the next
    // run.
    finish(line);
    startNext();
}

void ChangeProgram::finish(const std::string& line) {
    if (report) {
        report(line, current_);
    }
}

void RunProgramOnChange(FormConsole& console, StateRecorder& recorder, ChangeProgram& program) {
    program.setCommand(console.settings.runOnChange);
    program.report = [&console](const std::string& line, const Publication& publication) {
        TextOut(stderr) << "quorvel: " << TrArgs("run on change: %1", {TrCause(line)}) << kEndLine;
        // An entry of its own in the log's form; the check's entries stay
        // as they are.
        const std::tm now = SystemClock().now();
        // Two lines, the message and then the date, time and new address, joined by the "\r\n"
        // that JournalLine looks for.
        const std::string entry = "Run on change : " + line + "\r\n" + ShortDate(now) + "  " +
                                  LongTime(now) + " - IP = " + publication.newAddress;
        console.LogDirect += entry + "\r\n";
        if (console.SauverLog.yes()) {
            // LogSauve holds this entry only while EcrireLog runs and then gets its former text
            // back.
            const std::string kept = console.LogSauve;
            console.LogSauve = entry;
            console.EcrireLog();
            console.LogSauve = kept;
        }
    };
    recorder.onPublished = [&console, &program](const Publication& publication) {
        const std::string& value = console.settings.runOnChange;
        // A blank setting turns the feature off. The value is read at each publication, so a
        // change of the settings applies without wiring the hooks again.
        if (value.find_first_not_of(" \t") != std::string::npos) {
            program.setCommand(value);
            program.run(publication);
        }
    };
}
