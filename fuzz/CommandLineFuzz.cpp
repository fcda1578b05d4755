// SPDX-License-Identifier: GPL-3.0-or-later
// The command line. Input: the arguments, each ended by a NUL byte.
//
// Properties: no arguments start the desktop; a usage error has its reason
// on one line that a terminal shows as it is, then the usage.
#include <sstream>

#include "app/CommandLine.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = SplitInput(AsText(data, size), '\0');
    if (!arguments.empty() && arguments.back().empty()) {
        arguments.pop_back();
    }
    const CommandLine line = ParseCommandLine(arguments);

    FUZZ_REQUIRE((line.mode == RunMode::Invalid) == !line.error.empty(), line.error);
    if (arguments.empty()) {
        FUZZ_REQUIRE(line.mode == RunMode::Desktop, "no arguments");
    }

    std::ostringstream out;
    std::ostringstream err;
    const std::optional<int> status = AnswerAtOnce(line, out, err);
    if (line.mode == RunMode::Invalid) {
        FUZZ_REQUIRE(status == kUsageExitStatus, err.str());
        // The error's line, then the usage.
        const std::string message = err.str().substr(0, err.str().find('\n'));
        FUZZ_REQUIRE(err.str() == message + "\n" + UsageText(), err.str());
        // Fixed words and at most 80 bytes of the word, each shown in up to four characters.
        FUZZ_REQUIRE(IsOneSafeLine(message, 400), message);
    }
    return 0;
}
