#include "app/Startup.h"

#include <sys/epoll.h>

#include <ostream>
#include <string>

#include "app/StopSignals.h"
#include "config/DataPlace.h"

ProgramLocation PlaceFiles(std::ostream& err) {
    std::string problem;
    ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &problem);
    if (!problem.empty()) {
        err << "quorvel: " << problem << "; using " << where.directory << "\n";
    }
    return where;
}

void RouteStopSignals(EventLoop& loop, std::function<void(int signal)> onStop) {
    if (StopSignalFd() < 0) {
        return;
    }
    loop.watch(StopSignalFd(), EPOLLIN, [onStop = std::move(onStop)](std::uint32_t) {
        if (const int signal = DrainStopSignals(); signal != 0) {
            onStop(signal);
        }
    });
}

ConsolePorts StandardPorts::console(WindowSystem* window, SecondaryWindows* windows,
                                    TrayShell* tray) const {
    return ConsolePorts{window,
                        windows,
                        tray,
                        internet.get(),
                        &clock,
                        nullptr,
                        systemEvents.get(),
                        &bootClock,
                        addressEvents.get()};
}
