// SPDX-License-Identifier: GPL-3.0-or-later
// The router's address and announcements as the program asks and hears them,
// for tests/netns/router.py and bench/router_change.py, which run it inside
// the namespace of "the machine".
//
//   router_probe ask [--gateway A] [--bound-ms N] [--abort-after-ms N] [--no-natpmp]
//                    [--no-upnp]
//       one line: the verdict; a second: "elapsed N" (milliseconds).
//       Exit status 0 when the router gave a public address.
//   router_probe listen [--gateway A] [--seconds N] [--subscription-seconds N]
//                       [--first-retry-ms N] [--no-natpmp] [--no-gena]
//       "ready P" (P: the event listener's port), then one line per change:
//       "change PROTOCOL GATEWAY ADDRESS BOOTMS", a note per "note TEXT";
//       "subscribed" and "unsubscribed" as the subscription stands or falls. Ends after N
//       seconds or when standard input closes.

#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/EventLoop.h"
#include "net/RouterAddress.h"
#include "net/TransferAbort.h"
#include "platform/RouterAnnouncements.h"

namespace {

const char* Option(int argc, char** argv, const char* name, const char* fallback) {
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return fallback;
}

long Number(int argc, char** argv, const char* name, const char* fallback) {
    return std::strtol(Option(argc, argv, name, fallback), nullptr, 10);
}

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

int Ask(int argc, char** argv) {
    TransferAbort abort;
    RouterQuery query;
    query.gateway = Option(argc, argv, "--gateway", "");
    query.bound = std::chrono::milliseconds(Number(argc, argv, "--bound-ms", "3000"));
    query.abort = &abort;
    query.natPmp = !Flag(argc, argv, "--no-natpmp");
    query.upnp = !Flag(argc, argv, "--no-upnp");
    const long abortAfter = Number(argc, argv, "--abort-after-ms", "0");
    std::thread stopper;
    if (abortAfter > 0) {
        stopper = std::thread([&abort, abortAfter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(abortAfter));
            abort.abort();
        });
    }
    const auto start = std::chrono::steady_clock::now();
    const RouterAnswer answer = AskRouter(query);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (stopper.joinable()) {
        stopper.join();
    }
    std::printf("%s\nelapsed %lld\n", answer.verdict().c_str(),
                static_cast<long long>(elapsed.count()));
    return answer.ok() ? 0 : 1;
}

int Listen(int argc, char** argv) {
    EventLoop loop;
    if (!loop.ok()) {
        std::printf("note %s\n", loop.problem().c_str());
        return 2;
    }
    RouterAnnouncements::Options options;
    options.gateway = Option(argc, argv, "--gateway", "");
    options.natPmp = !Flag(argc, argv, "--no-natpmp");
    options.gena = !Flag(argc, argv, "--no-gena");
    options.subscriptionSeconds =
        static_cast<int>(Number(argc, argv, "--subscription-seconds", "1800"));
    options.firstRetry = std::chrono::milliseconds(Number(argc, argv, "--first-retry-ms", "30000"));
    options.onSubscription = [](bool subscribed) {
        std::printf("%s\n", subscribed ? "subscribed" : "unsubscribed");
        std::fflush(stdout);
    };
    options.note = [](const std::string& line) {
        std::printf("note %s\n", line.c_str());
        std::fflush(stdout);
    };
    RouterAnnouncements announcements(
        loop,
        [](const RouterAnnouncements::Change& change) {
            std::printf("change %s %s %s %lld\n", RouterProtocolName(change.protocol),
                        change.gateway.c_str(), change.address.c_str(),
                        static_cast<long long>(EventLoop::nowMs()));
            std::fflush(stdout);
        },
        options);
    std::printf("ready %d\n", announcements.callbackPort());
    std::fflush(stdout);
    const long seconds = Number(argc, argv, "--seconds", "60");
    loop.after(std::chrono::seconds(seconds), [&loop] { loop.quit(0); });
    // Standard input closing ends it too: the test that started it is gone.
    loop.watch(STDIN_FILENO, EPOLLIN, [&loop](std::uint32_t) {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            loop.quit(0);
        }
    });
    return loop.run();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "ask") == 0) {
        return Ask(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "listen") == 0) {
        return Listen(argc, argv);
    }
    std::fprintf(stderr, "usage: router_probe ask|listen [options]\n");
    return 2;
}
