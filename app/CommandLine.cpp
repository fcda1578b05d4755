// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <array>
#include <string_view>
#include <utility>

#include "base/Catalogue.h"
#include "net/TransferCause.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION comes from the project's version in CMake"
#endif

namespace {

// Pairs one spelling with the mode it selects. Several spellings may share a mode, as --help and
// -h do.
struct ModeOption {
    std::string_view name;
    RunMode mode;
};

constexpr std::array kModeOptions = {
    ModeOption{"--headless", RunMode::Headless},
    ModeOption{"--once", RunMode::Once},
    ModeOption{"--check", RunMode::Check},
    ModeOption{"--store-password", RunMode::StorePassword},
    ModeOption{"--forget-password", RunMode::ForgetPassword},
    ModeOption{"--status", RunMode::Status},
    ModeOption{"--help", RunMode::Help},
    ModeOption{"-h", RunMode::Help},
    ModeOption{"--version", RunMode::Version},
};

// The options of Qt's own that take the next argument as their value; any
// other word on the line is a mistake, not something to ignore.
constexpr std::array<std::string_view, 13> kQtOptionsWithValue = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin",  "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-display", "-geometry",
    "-style",       "-stylesheet",         "-name"};

// The words that may follow --store-password and --forget-password.
constexpr std::array<std::pair<std::string_view, SecretOwner>, 3> kSecretOwners = {{
    {"ftp", SecretOwner::Ftp},
    {"dyndns2", SecretOwner::Dyndns2},
    {"dns-update", SecretOwner::DnsUpdate},
}};

// Only the exact spelling counts. "-platform" makes the parser skip the next word, while
// "-platform=offscreen" carries its value with it and leaves the next word to be parsed.
bool TakesValue(std::string_view option) {
    for (std::string_view qt : kQtOptionsWithValue) {
        if (option == qt) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Reads the words in one pass, gathering flags, and judges the combinations after the loop, so the
// order of --once and --verbose does not matter. A word that cannot be used, or a second and
// different mode, ends the pass at once with Invalid and its message. The program's own name must
// not be among the arguments.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool foreign = false;  // an argument left to the window system
    bool help = false;
    bool version = false;
    bool valueDue = false;  // the last one was a Qt option that takes a value
    bool ownerMay = false;  // the last one was a password command
    for (const std::string& argument : arguments) {
        // The value is skipped unread, before any other test, so it may look like anything: in
        // "-qwindowtitle --once" the second word is a title and selects no mode.
        if (valueDue) {
            valueDue = false;
            continue;
        }
        // The exchange clears the flag whatever the word is, so only the word directly after a
        // password command can name an owner. Any other word falls through to the ordinary tests:
        // "--store-password dyndns2" sets the secret, but a further "ftp" is refused as an
        // unexpected argument.
        if (std::exchange(ownerMay, false)) {
            bool owner = false;
            for (const auto& [word, secret] : kSecretOwners) {
                if (argument == word) {
                    result.secret = secret;
                    owner = true;
                }
            }
            if (owner) {
                continue;
            }
        }
        // Kept out of kModeOptions because it modifies a mode and selects none; as an entry there
        // it would clash with --once.
        if (argument == "--verbose") {
            result.verbose = true;
            continue;
        }
        // Points into the constant table, so it stays valid after the search; null means the word
        // is none of our modes.
        const ModeOption* match = nullptr;
        for (const ModeOption& option : kModeOptions) {
            if (argument == option.name) {
                match = &option;
            }
        }
        if (match == nullptr) {
            // Qt's options take one dash; a double-dash word is a mistyped one
            // of ours, and starting the desktop instead would hide the typo.
            // The word is shown escaped: the error is one line whatever it holds.
            if (argument.rfind("--", 0) == 0) {
                return {RunMode::Invalid, TrArgs("unknown option %1", {QuoteVisible(argument)})};
            }
            // The test for empty comes first, so argument[0] is read only when there is a
            // character. A bare word is refused here, since an expected value or owner was
            // consumed further up.
            if (argument.empty() || argument[0] != '-') {
                return {RunMode::Invalid,
                        TrArgs("unexpected argument %1", {QuoteVisible(argument)})};
            }
            // Whether such an option is allowed depends on the mode, which a later word may still
            // set, so it is only noted here and judged after the loop.
            foreign = true;
            valueDue = TakesValue(argument);
            continue;
        }
        // Help and version are held in flags and never put into result.mode, so "--once --help"
        // does not count as two modes.
        help = help || match->mode == RunMode::Help;
        version = version || match->mode == RunMode::Version;
        if (match->mode == RunMode::Help || match->mode == RunMode::Version) {
            continue;
        }
        // Desktop doubles as "no mode chosen yet", as no option selects it. Repeating the same
        // option is accepted: "--once --once" is simply Once.
        if (result.mode != RunMode::Desktop && result.mode != match->mode) {
            return {RunMode::Invalid,
                    Tr("choose one of --headless, --once, --check, --status, --store-password and "
                       "--forget-password")};
        }
        result.mode = match->mode;
        // Set afresh by each mode option, so the next word is tried as an owner only after the two
        // password commands.
        ownerMay = match->mode == RunMode::StorePassword || match->mode == RunMode::ForgetPassword;
    }
    // Judged before the other combinations, so "--help --verbose" is answered with the help
    // instead of the complaint about --once.
    if (help || version) {
        // Asking for help always gets it, whatever else of ours is asked; but
        // a word nobody reads is refused, not ignored.
        if (foreign) {
            return {RunMode::Invalid,
                    TrArgs("%1 takes no other argument", {help ? "--help" : "--version"})};
        }
        // Help wins when both were asked for. A fresh result is returned, so a mode or --verbose
        // read on the way is dropped.
        return {help ? RunMode::Help : RunMode::Version, {}};
    }
    if (foreign && result.mode != RunMode::Desktop) {
        return {RunMode::Invalid, Tr("the window system's options need the desktop program")};
    }
    // Desktop is the default mode, so --verbose on its own is refused too.
    if (result.verbose && result.mode != RunMode::Once) {
        return {RunMode::Invalid, Tr("--verbose goes with --once")};
    }
    return result;
}

// Starts at 1 to leave out the program's name. With no further words the list is empty and the
// result is the default, Desktop.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return ParseCommandLine(arguments);
}

// The text is written by hand and not built from kModeOptions or kSecretOwners, so a new option or
// owner has to be added here as well. The 64 in the last line repeats kUsageExitStatus and must
// change with it.
std::string UsageText() {
    return Tr(
        "Usage: quorvel [--headless | --once [--verbose] | --check | --status |\n"
        "               --store-password [dyndns2 | dns-update] |\n"
        "               --forget-password [dyndns2 | dns-update] | --help | --version]\n"
        "Watches this machine's public IP address on your check page and, when it\n"
        "changes, uploads it by FTP as IP_Actu.php.\n"
        "\n"
        "  (no option)  the desktop program: console window and tray icon\n"
        "  --headless   the same checks without any window, for a service; log entries\n"
        "               also go to standard error; ends on SIGTERM, SIGINT or SIGHUP\n"
        "  --once       one check, publishing when the address changed or an upload\n"
        "               is pending; exit 0 published or unchanged, 1 check page failed,\n"
        "               2 upload failed, 3 settings unusable, 4 another run still\n"
        "               publishes from the same directory after 15 s; prints nothing\n"
        "               unless the address changed or something failed\n"
        "  --verbose    with --once: print every log entry, also when nothing changed\n"
        "  --check      tests the settings, the check page, the FTP login and directory\n"
        "               without uploading; one verdict per step; exit 0 when all pass\n"
        "  --status     whether Quorvel runs from its files directory, in which mode and\n"
        "               since when, what it published where, its last check and the\n"
        "               next, from the state file quorvel.state beside the settings;\n"
        "               waits for nothing; exit 0 it runs and its last check was fine,\n"
        "               1 it runs and its last check failed, 2 nothing runs (the last\n"
        "               run's state is shown), 3 settings unusable\n"
        "  --store-password  reads the FTP password from standard input (typed without\n"
        "               echo on a terminal, or from a pipe) and keeps it in the desktop's\n"
        "               keyring for the settings' Domain Name and Login; the settings\n"
        "               file then holds Keyring=Vrai and no Password; exit 0 stored,\n"
        "               1 keyring failed (none on the session bus, or locked and the\n"
        "               unlock refused), 2 no password read, 3 settings unusable\n"
        "  --store-password dyndns2  the same for the [Dyndns2] password, kept for its\n"
        "               Server and Login\n"
        "  --store-password dns-update  the same for the [DNS update] key secret, kept\n"
        "               for its Server and Key name; it must be base64, as the\n"
        "               server's key file gives it\n"
        "  --forget-password [dyndns2 | dns-update]  removes that password (or the\n"
        "               key secret) from the keyring\n"
        "  --help       this text\n"
        "  --version    the version\n"
        "\n"
        "Files (quorvel.cfg, IP_Actu.php, \"quorvel Log.txt\") lie beside the program when\n"
        "its directory is writable or already holds quorvel.cfg; otherwise in\n"
        "$XDG_CONFIG_HOME/quorvel/ (by default ~/.config/quorvel/).\n"
        "Exit status 64: the command line was not understood.\n");
}

std::string VersionText() {
    // The macro must expand to a string literal, since it is appended to a std::string. The text
    // has no line end; AnswerAtOnce adds it.
    return std::string("Quorvel ") + QUORVEL_VERSION;
}

// The caller must test whether a value is present, not whether it is zero: 0 is the finished
// status of help and version, while an empty result means the program has still to start.
std::optional<int> AnswerAtOnce(const CommandLine& command, TextOut out, TextOut err) {
    switch (command.mode) {
        case RunMode::Help:
            out << UsageText();
            return 0;
        case RunMode::Version:
            out << VersionText() << "\n";
            return 0;
        case RunMode::Invalid:
            // The message comes first and the usage after it, both on err, so out stays empty for
            // a script that reads it.
            err << "quorvel: " << command.error << "\n" << UsageText();
            return kUsageExitStatus;
        // The remaining modes are listed without a default, so a compiler that checks switches
        // over enums can point out a RunMode added later and not handled here.
        case RunMode::Headless:
        case RunMode::Once:
        case RunMode::Check:
        case RunMode::StorePassword:
        case RunMode::ForgetPassword:
        case RunMode::Status:
        case RunMode::Desktop:
            break;
    }
    return std::nullopt;
}
