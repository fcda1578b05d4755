#include "app/CommandLine.h"

#include <array>
#include <ostream>
#include <string_view>

#include "net/TransferCause.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION comes from the project's version in CMake"
#endif

namespace {

struct ModeOption {
    std::string_view name;
    RunMode mode;
};

constexpr std::array kModeOptions = {
    ModeOption{"--headless", RunMode::Headless},
    ModeOption{"--once", RunMode::Once},
    ModeOption{"--check", RunMode::Check},
    ModeOption{"--help", RunMode::Help},
    ModeOption{"-h", RunMode::Help},
    ModeOption{"--version", RunMode::Version},
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    bool chosen = false;
    bool foreign = false;  // an argument left to the window system
    for (const std::string& argument : arguments) {
        const ModeOption* match = nullptr;
        for (const ModeOption& option : kModeOptions) {
            if (argument == option.name) {
                match = &option;
            }
        }
        if (match == nullptr) {
            // Qt's options take one dash; a double-dash word is a mistyped one
            // of ours, and starting the desktop instead would hide the typo.
            if (argument.rfind("--", 0) == 0) {
                // Shown escaped: the error is one line whatever the word holds.
                return {RunMode::Invalid, "unknown option " + QuoteVisible(argument)};
            }
            foreign = true;
            continue;
        }
        if (match->mode == RunMode::Help || match->mode == RunMode::Version) {
            // Asking for help always gets it, whatever else is on the line.
            return {match->mode, {}};
        }
        if (chosen && result.mode != match->mode) {
            return {RunMode::Invalid, "choose one of --headless, --once and --check"};
        }
        result.mode = match->mode;
        chosen = true;
    }
    if (foreign && result.mode != RunMode::Desktop) {
        return {RunMode::Invalid, "the window system's options need the desktop program"};
    }
    return result;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return ParseCommandLine(arguments);
}

std::string UsageText() {
    return "Usage: quorvel [--headless | --once | --check | --help | --version]\n"
           "Watches this machine's public IP address on your check page and, when it\n"
           "changes, uploads it by FTP as IP_Actu.php.\n"
           "\n"
           "  (no option)  the desktop program: console window and tray icon\n"
           "  --headless   the same checks without any window, for a service; log entries\n"
           "               also go to standard error; ends on SIGTERM, SIGINT or SIGHUP\n"
           "  --once       one check, publishing when the address changed or an upload\n"
           "               is pending; exit 0 published or unchanged, 1 check page failed,\n"
           "               2 upload failed, 3 settings unusable\n"
           "  --check      tests the settings, the check page, the FTP login and directory\n"
           "               without uploading; one verdict per step; exit 0 when all pass\n"
           "  --help       this text\n"
           "  --version    the version\n"
           "\n"
           "Files (quorvel.cfg, IP_Actu.php, \"quorvel Log.txt\") lie beside the program when\n"
           "its directory is writable or already holds quorvel.cfg; otherwise in\n"
           "$XDG_CONFIG_HOME/quorvel/ (by default ~/.config/quorvel/).\n"
           "Exit status 64: the command line was not understood.\n";
}

std::string VersionText() {
    return std::string("Quorvel ") + QUORVEL_VERSION;
}

std::optional<int> AnswerAtOnce(const CommandLine& command, std::ostream& out, std::ostream& err) {
    switch (command.mode) {
        case RunMode::Help:
            out << UsageText();
            return 0;
        case RunMode::Version:
            out << VersionText() << "\n";
            return 0;
        case RunMode::Invalid:
            err << "quorvel: " << command.error << "; see quorvel --help\n";
            return kUsageExitStatus;
        case RunMode::Headless:
        case RunMode::Once:
        case RunMode::Check:
        case RunMode::Desktop:
            break;
    }
    return std::nullopt;
}
