// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/StateFile.h"
#include "base/EventLoop.h"

class FormConsole;

// [Settings] Run on change: a program and its arguments, run after each
// successful publication with three more arguments (the old address, the new
// one, the family) and QUORVEL_OLD, QUORVEL_NEW, QUORVEL_FAMILY and
// QUORVEL_TARGETS in its environment. No shell: the value is split into
// words as a desktop entry's Exec line is (blanks part words, double quotes
// group them, a backslash inside quotes keeps the next '"', '`', '$' or '\').

struct CommandWords {
    std::vector<std::string> words;
    std::string problem;  // why the value cannot be split; "" when it can
};
CommandWords SplitCommandWords(std::string_view text);

// The program a first word names: a name without '/' looked up in PATH, an
// absolute path as it is, a relative one in directory (beside the settings).
// Nothing, with why set to a sentence saying what to fix, when it is missing
// or cannot be run.
std::optional<std::string> FindChangeProgram(const std::string& word, const std::string& directory,
                                             std::string* why);

// Whether the setting's value can run: "" when it can (or is empty), else
// the cause for --check.
std::string ChangeProgramProblem(std::string_view value, const std::string& directory);

// Runs the program on loop, one at a time: a publication that comes while
// one runs waits for it (the latest of each family). Each run is bounded to
// kLimitMs, then killed with what it started; its end (exit status, the first
// line of its error output) goes to report. Its standard input and output are
// /dev/null.
class ChangeProgram {
  public:
    static constexpr int kLimitMs = 30000;

    ChangeProgram(EventLoop& loop, std::string directory);
    ~ChangeProgram();  // a run still going is killed and reaped
    ChangeProgram(const ChangeProgram&) = delete;
    ChangeProgram& operator=(const ChangeProgram&) = delete;

    // The setting's value, read again before each run.
    void setCommand(std::string value) { command_ = std::move(value); }
    void run(const Publication& publication);
    bool busy() const { return pid_ > 0 || !queue_.empty(); }

    // One line per run's end (or why it could not start), with the
    // publication it was run for.
    std::function<void(const std::string& line, const Publication& publication)> report;
    // When the last run has ended and none waits.
    std::function<void()> idle;
    // Milliseconds before the run is killed (tests shorten it).
    int limitMs = kLimitMs;

  private:
    void startNext();
    void readErrors();
    void ended(int status);
    void finish(const std::string& line);

    EventLoop& loop_;
    std::string directory_;
    std::string command_;
    std::string program_;
    std::deque<Publication> queue_;
    Publication current_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int errFd_ = -1;
    EventLoop::Id pidWatch_ = 0;
    EventLoop::Id errWatch_ = 0;
    EventLoop::Id limitTimer_ = 0;
    EventLoop::Id pollTimer_ = 0;
    bool killed_ = false;
    std::string firstLine_;
    bool lineDone_ = false;
};

// Wires the state's publications of console to program and its reports to
// standard error and the console's log (an entry of its own).
void RunProgramOnChange(FormConsole& console, StateRecorder& recorder, ChangeProgram& program);
