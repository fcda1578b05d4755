// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/TextOut.h"

// What the command line asks for. Without an option of ours the program is
// the desktop console; Qt's own options (-platform, -display, ...) pass through.
enum class RunMode {
    Desktop,
    Headless,        // --headless: the service, no window
    Once,            // --once: one check, then exit
    Check,           // --check: test the settings and both servers, then exit
    StorePassword,   // --store-password: the password from stdin into the keyring
    ForgetPassword,  // --forget-password: the password out of the keyring
    Status,          // --status: how the run stands, from its state file and lock
    Help,            // --help: print the usage, exit 0
    Version,         // --version: print the version, exit 0
    Invalid,         // an unknown option or two modes at once: usage error
};

// Whose secret --store-password and --forget-password keep: the word after
// the option ("dyndns2", "dns-update"; none or "ftp": the FTP password).
enum class SecretOwner { Ftp, Dyndns2, DnsUpdate };

struct CommandLine {
    RunMode mode = RunMode::Desktop;
    std::string error;  // for Invalid: what was wrong, one line
    // --verbose (with --once): every log entry on standard error, also when
    // nothing changed and nothing failed.
    bool verbose = false;
    SecretOwner secret = SecretOwner::Ftp;
};

// Exit status of a usage error (the BSD EX_USAGE), distinct from the
// statuses of --once and --check.
inline constexpr int kUsageExitStatus = 64;

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
CommandLine ParseCommandLine(int argc, const char* const* argv);

std::string UsageText();
std::string VersionText();  // "Quorvel <version>"

// Help, version and usage errors are answered at once: help and version on
// out, errors (with the usage) on err. Returns the exit status then; nothing when the program
// is to start in the mode asked for.
std::optional<int> AnswerAtOnce(const CommandLine& command, TextOut out, TextOut err);
