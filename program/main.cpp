// SPDX-License-Identifier: GPL-3.0-or-later
// The executable's entry. It links no Qt library: --help, --version, --once,
// --check and the service (--headless) run here on the core alone; the
// desktop program is loaded from its module (app/ModuleLoader.h).
#include <malloc.h>
#include <sys/prctl.h>

#include <cstdlib>

#include "app/CommandLine.h"
#include "app/ModuleLoader.h"
#include "app/StatusCommand.h"
#include "app/StopSignals.h"
#include "base/TextOut.h"
#include "program/DesktopStart.h"
#include "program/OneShot.h"
#include "program/PasswordCommands.h"
#include "program/Service.h"

int main(int argc, char** argv) {
    // The process holds the FTP password: no core dump, and no other process
    // of the same user may read its memory. A Debug build stays open to gdb -p.
#ifdef NDEBUG
    ::prctl(PR_SET_DUMPABLE, 0);
#endif
    // One heap for every thread: the workers allocate little, and each one's
    // own arena would keep its freed pages resident beside the main heap.
    ::mallopt(M_ARENA_MAX, 1);
    CatchStopSignals();
    SetKeyringBackendSource(LoadKeyringModule);
    const CommandLine command = ParseCommandLine(argc, argv);
    if (std::optional<int> status = AnswerAtOnce(command, stdout, stderr)) {
        return *status;
    }
    switch (command.mode) {
        case RunMode::Once:
        case RunMode::Check:
            return RunOneShot(command.mode, command.verbose);
        case RunMode::StorePassword:
        case RunMode::ForgetPassword:
            return RunPasswordCommand(command.mode, command.secret);
        case RunMode::Headless:
            return RunService();
        case RunMode::Status:
            return RunStatus(stdout);
        default: {
            // Everything of the desktop is saved and gone but its application
            // object: the process ends without Qt's teardown.
            const int status = RunDesktop(argc, argv);
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        }
    }
}
