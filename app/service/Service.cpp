// The service (--headless): the console's checks without any window, on the
// core's event loop (app/EventLoop.h) and the platform adapters in plain C++.
// It is part of the executable and maps no Qt library at all.
#include "app/service/Service.h"

#include <sys/epoll.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <functional>
#include <iostream>

#include "app/CheckSchedule.h"
#include "app/EventLoop.h"
#include "app/FormConsole.h"
#include "app/ServiceModes.h"
#include "app/StopSignals.h"
#include "config/DataPlace.h"
#include "config/InstanceLock.h"
#include "platform/NetlinkAddressEvents.h"
#include "platform/SystemBusEvents.h"
#include "platform/ThreadedInternet.h"

namespace {

// The console's one-second tick on the loop, as Qt's timer gave it: armed
// again each time it fires.
class SecondTick {
  public:
    SecondTick(EventLoop& loop, std::function<void()> onTick)
        : loop_(loop), onTick_(std::move(onTick)) {
        arm();
    }
    ~SecondTick() { loop_.cancel(timer_); }
    SecondTick(const SecondTick&) = delete;
    SecondTick& operator=(const SecondTick&) = delete;

  private:
    void arm() {
        timer_ = loop_.after(std::chrono::seconds(1), [this] {
            arm();
            onTick_();
        });
    }
    EventLoop& loop_;
    std::function<void()> onTick_;
    EventLoop::Id timer_ = 0;
};

}  // namespace

int RunService() {
    // The user's locale for what the C library says (system errors), as
    // before.
    std::setlocale(LC_ALL, "");

    std::string placeProblem;
    const ProgramLocation where = PlaceProgramFiles(LocateRunningProgram(), &placeProblem);
    if (!placeProblem.empty()) {
        std::cerr << "quorvel: " << placeProblem << "; using " << where.directory << "\n";
    }

    // One run publishes into a directory: a second service, or the service
    // beside the desktop program, would take the other's pending upload.
    InstanceLock lock(where.directory);
    switch (lock.tryLock()) {
        case InstanceLock::State::Busy:
            std::cerr << "quorvel: another Quorvel already publishes from " << where.directory
                      << " (it holds " << lock.lockPath() << "); this service ends (exit status "
                      << kAnotherRunPublishes << ")" << std::endl;
            return kAnotherRunPublishes;
        case InstanceLock::State::Unavailable:
            std::cerr << "quorvel: " << lock.problem()
                      << "; another run in the same directory is not detected" << std::endl;
            break;
        case InstanceLock::State::Held:
            break;
    }

    EventLoop loop;
    if (!loop.ok()) {
        std::cerr << "quorvel: " << loop.problem() << "; the service cannot run" << std::endl;
        return 1;
    }
    // Transfers on worker threads: the loop keeps turning and a stop aborts
    // them.
    ThreadedInternet internet(loop, CurlBlockingTransfers());
    // The stop signals (app/StopSignals.h, caught from the first line of main)
    // are watched before anything else joins the loop. A stop ends the running
    // transfers at once; every file is written whole or not at all, and the
    // service changes no setting, so nothing is left to do but leave.
    EventLoop::Id stopWatch = 0;
    if (StopSignalFd() >= 0) {
        stopWatch = loop.watch(StopSignalFd(), EPOLLIN, [&](std::uint32_t) {
            DrainStopSignals();
            internet.abortAll();
            loop.quit(0);
        });
    }
    NoWindow window([&loop] { loop.quit(0); });
    NoSecondaryWindows windows;
    SystemClock clock;
    SystemBootClock bootClock;
    // The desktop's own adapters on descriptors: the system bus's events
    // (joined on the loop, so a stuck bus holds up nothing) and the kernel's
    // address events.
    SystemBusEvents systemEvents(loop);
    NetlinkAddressEvents addressEvents(loop);
    FormConsole console(where, ConsolePorts{&window, &windows, nullptr, &internet, &clock, nullptr,
                                            &systemEvents, &bootClock, &addressEvents});
    CopyLogToStream(console, std::cerr);
    if (std::optional<int> refused = RefuseUnusableSettings(console, std::cerr)) {
        loop.remove(stopWatch);
        return *refused;
    }

    // Checking starts at once, whatever Auto start says, and the one-second
    // tick drives the interval as the console's timer does.
    std::cerr << "quorvel: files in " << where.directory << std::endl;
    SecondTick tick(loop, [&console] {
        if (console.controls.Timer1Enabled) {
            console.Timer1_Timer();
        }
    });
    console.Load();
    if (!console.checkingOn()) {
        console.CommandStart_Click();
    }
    const int status = loop.run();
    loop.remove(stopWatch);
    return status;
}
