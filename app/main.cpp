// The executable's entry. It links no Qt library: --help, --version, --once
// and --check run here on the core alone; the service and the desktop program
// are loaded from the modules the executable carries (app/ModuleLoader.h).
#include <sys/prctl.h>

#include <iostream>

#include "app/CommandLine.h"
#include "app/desktop/DesktopStart.h"
#include "app/ModuleLoader.h"
#include "app/OneShot.h"
#include "app/PasswordCommands.h"
#include "app/StopSignals.h"

int main(int argc, char** argv) {
    // The process holds the FTP password: no core dump, and no other process
    // of the same user may read its memory. A Debug build stays open to gdb -p.
#ifdef NDEBUG
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    CatchStopSignals();
    SetKeyringBackendSource(LoadKeyringModule);
    const CommandLine command = ParseCommandLine(argc, argv);
    if (std::optional<int> status = AnswerAtOnce(command, std::cout, std::cerr)) {
        return *status;
    }
    switch (command.mode) {
        case RunMode::Once:
        case RunMode::Check:
            return RunOneShot(command.mode, command.verbose);
        case RunMode::StorePassword:
        case RunMode::ForgetPassword:
            return RunPasswordCommand(command.mode);
        case RunMode::Headless:
            return RunServiceModule(command.mode, argc, argv);
        default:
            return RunDesktop(argc, argv);
    }
}
