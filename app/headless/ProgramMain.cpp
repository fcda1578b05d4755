// The executable's entry. It links no widget library: --help, --version and
// the modes without a window run here, and the desktop program is loaded from
// the module the executable carries (app/DesktopModule.h).
#include <sys/prctl.h>

#include <iostream>

#include "app/CommandLine.h"
#include "app/DesktopModule.h"
#include "app/StopSignals.h"
#include "app/headless/Headless.h"

int main(int argc, char** argv) {
    // The process holds the FTP password: no core dump, and no other process
    // of the same user may read its memory.
    ::prctl(PR_SET_DUMPABLE, 0);
    CatchStopSignals();
    const CommandLine command = ParseCommandLine(argc, argv);
    if (std::optional<int> status = AnswerAtOnce(command, std::cout, std::cerr)) {
        return *status;
    }
    if (command.mode != RunMode::Desktop) {
        return RunWithoutWindow(command.mode, argc, argv);
    }
    return RunDesktopModule(argc, argv);
}
