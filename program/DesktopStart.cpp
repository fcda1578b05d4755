// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/DesktopStart.h"

#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "app/ModuleLoader.h"
#include "app/RunOnChange.h"
#include "app/Startup.h"
#include "app/StateFile.h"
#include "base/Catalogue.h"
#include "base/TextOut.h"
#include "platform/SingleInstance.h"

namespace {

// The desktop module did not load: the check that runs goes on to its end
// (its entries written, its upload done) under the core's loop alone, unless
// a stop signal comes first.
void FinishWithoutWindow(EventLoop& loop, FormConsole& console) {
    if (!console.checkRunning() || console.unloaded()) {
        return;
    }
    console.onCheckEnded = [&loop] { loop.quit(0); };
    loop.run();
    console.onCheckEnded = nullptr;
}

// How long the start gives the system bus to answer before the window
// library is loaded; the check runs meanwhile all the same.
constexpr std::chrono::milliseconds kBusJoinWithin{50};

// Milliseconds of the kernel's monotonic clock, asked of the kernel itself:
// a clock sped up for a test (libfaketime) must not shorten the bound below.
std::int64_t KernelMonotonicMs() {
    timespec now{};
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Dispatches the loop while busy() holds, at most for bound.
void RunLoopWhile(EventLoop& loop, const std::function<bool()>& busy,
                  std::chrono::milliseconds bound) {
    constexpr std::int64_t kTurnMs = 5;
    const std::int64_t deadline = KernelMonotonicMs() + bound.count();
    while (busy()) {
        const std::int64_t left = deadline - KernelMonotonicMs();
        if (left <= 0) {
            return;
        }
        pollfd due{loop.fd(), POLLIN, 0};
        if (::poll(&due, 1, static_cast<int>(std::min(left, kTurnMs))) > 0) {
            loop.dispatch();
        }
    }
}

}  // namespace

int RunDesktop(int argc, char** argv) {
    if (!DesktopDisplayNamed()) {
        return 1;
    }
    const ProgramLocation where = PlaceFiles(stderr);
    EventLoop loop;
    if (!loop.ok()) {
        TextOut(stderr) << "quorvel: "
                        << TrArgs("cannot start the desktop program: %1", {loop.problem()}) << "\n";
        return 1;
    }
    // One program per directory, decided first: a second start shows the
    // first one's console and touches nothing.
    SingleInstance instance(loop, where.directory);
    switch (instance.claim(SingleInstance::kClaimWaitMs, SingleInstance::Listen::Later)) {
        case SingleInstance::Role::Second:
            TextOut(stderr) << TrArgs("Quorvel already runs from %1; its console is shown.",
                                      {where.directory})
                            << "\n";
            return 0;
        case SingleInstance::Role::WithoutConsole:
            // Two programs publishing into one directory would take each
            // other's pending upload.
            TextOut(stderr) << TrArgs(
                                   "Quorvel already runs from %1 without a window (the service, or "
                                   "a one-shot check); stop it to use the desktop program there.",
                                   {where.directory})
                            << "\n";
            return 0;
        case SingleInstance::Role::Unreachable:
            // Whether it has a console is not known: neither is said to be.
            TextOut(stderr) << TrArgs(
                                   "Quorvel already runs from %1 (the desktop program, the service "
                                   "or a one-shot check); this start cannot ask it to show its "
                                   "console: %2.",
                                   {where.directory, instance.problem()})
                            << "\n";
            return 0;
        case SingleInstance::Role::First:
            break;
    }

    // The windows and the tray stay live while a peer is slow (app/Startup.h).
    const std::unique_ptr<StandardPorts> ports = InternetPorts(loop);
    ConsoleStandIns standIns;
    ConsolePorts consolePorts = ports->console(&standIns.window, &standIns.windows, &standIns.tray);
    consolePorts.observer = &standIns.observer;
    consolePorts.systemEvents = &standIns.systemEvents;
    consolePorts.addressEvents = &standIns.addressEvents;
    StateRecorder recorder("desktop");
    ChangeProgram changeProgram(loop, where.directory);
    FormConsole console(where, consolePorts);
    recorder.attach(console);
    RunProgramOnChange(console, recorder, changeProgram);
    // A locked keyring asks for its password through the desktop's own prompt.
    console.keyringUnlock = KeyringUnlock::Prompt;
    // A stop signal shuts down as an ordinary event, without a question: a
    // service manager cannot answer one. A check under way is aborted, not
    // waited for. Before the window is there, nothing else ends the loop.
    RouteStopSignals(loop, [&](int) {
        console.endSession();
        if (!standIns.window.attached()) {
            loop.quit(0);
        }
    });
    // The check of an Auto start begins here, on the internet port's worker,
    // which goes on into the upload the answer calls for: this thread is
    // about to load the window library, and the answer waits for it.
    console.uploadAhead = true;
    console.Load();
    console.uploadAhead = false;
    std::string addressAfterLoad = IPActu;
    std::string address6AfterLoad = console.ipv6Address();
    // Beside it: the socket through which a later start asks for the
    // console, the system bus and the kernel's address events, then the
    // window library.
    instance.onShowRequested([&console] { console.mPopRestore_Click(); });
    instance.listen();
    AddSystemEvents(*ports, loop);
    standIns.systemEvents.attach(*ports->systemEvents);
    standIns.addressEvents.attach(*ports->addressEvents);
    // A bus that answers does so within a millisecond or two; its answer is
    // taken before the module's load holds up the loop, so the bus is joined
    // while the program starts. One that is slow or stuck is left to the loop.
    RunLoopWhile(
        loop, [&ports] { return ports->systemEvents->joining(); }, kBusJoinWithin);
    const DesktopEntry entry = LoadDesktopModule();
    if (entry == nullptr) {
        FinishWithoutWindow(loop, console);
        return 1;
    }
    if (console.unloaded()) {
        return 0;  // stopped while the module loaded
    }
    // An answer that came while the module loaded is handled at once; the
    // upload it calls for runs on the fetch's worker already.
    loop.dispatch();
    DesktopLaunch launch{argc,
                         argv,
                         where,
                         loop,
                         instance,
                         console,
                         standIns,
                         std::move(addressAfterLoad),
                         std::move(address6AfterLoad)};
    return entry(launch);
}
