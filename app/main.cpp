// The program's entry: answers --help and --version, and starts the desktop
// program from its module (app/DesktopModule.h).
#include <iostream>

#include "app/CommandLine.h"
#include "app/DesktopModule.h"

int main(int argc, char** argv) {
    if (std::optional<int> status =
            AnswerAtOnce(ParseCommandLine(argc, argv), std::cout, std::cerr)) {
        return *status;
    }
    return RunDesktopModule(argc, argv);
}
