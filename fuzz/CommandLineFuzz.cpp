// The command line. Input: the arguments, each ended by a NUL byte.
//
// Properties: the mode is one of those asked for (help and version win, one
// mode at most, the window system's options only for the desktop); a usage
// error is one line that a terminal shows as it is.
#include <sstream>

#include "app/CommandLine.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = SplitInput(AsText(data, size), '\0');
    if (!arguments.empty() && arguments.back().empty()) {
        arguments.pop_back();
    }
    const CommandLine line = ParseCommandLine(arguments);

    bool help = false;
    for (const std::string& argument : arguments) {
        help = help || argument == "--help" || argument == "-h" || argument == "--version";
    }
    if (help) {
        FUZZ_REQUIRE(line.mode == RunMode::Help || line.mode == RunMode::Version ||
                         line.mode == RunMode::Invalid,
                     "help");
    }
    FUZZ_REQUIRE((line.mode == RunMode::Invalid) == !line.error.empty(), line.error);
    if (line.mode == RunMode::Desktop) {
        for (const std::string& argument : arguments) {
            FUZZ_REQUIRE(argument.rfind("--", 0) != 0, argument);
        }
    }

    std::ostringstream out;
    std::ostringstream err;
    const std::optional<int> status = AnswerAtOnce(line, out, err);
    if (line.mode == RunMode::Invalid) {
        FUZZ_REQUIRE(status == kUsageExitStatus, err.str());
        std::string message = err.str();
        FUZZ_REQUIRE(!message.empty() && message.back() == '\n', message);
        message.pop_back();
        // Fixed words and at most 80 bytes of the word, each shown in up to four characters.
        FUZZ_REQUIRE(IsOneSafeLine(message, 400), message);
    }
    return 0;
}
