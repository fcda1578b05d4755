// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StopSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

int signalPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    // The write may change errno under the code this signal interrupted.
    const int saved = errno;
    char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void OnHarmlessSignal(int) {}

void Catch(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchStopSignals() {
    Catch(SIGPIPE, OnHarmlessSignal);
    Catch(SIGXFSZ, OnHarmlessSignal);
    if (signalPipe[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    // A burst of signals must never block the handler on a full socket.
    for (int end : signalPipe) {
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    // Caught last, so the handler never runs before its descriptor exists and is non-blocking.
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
        Catch(stop, OnStopSignal);
    }
}

int StopSignalFd() {
    return signalPipe[0];
}

int DrainStopSignals() {
    char bytes[64];
    int last = 0;
    ssize_t n = 0;
    // Once the socket is empty, the non-blocking read returns -1, which ends the loop.
    while (signalPipe[0] >= 0 && (n = ::read(signalPipe[0], bytes, sizeof bytes)) > 0) {
        // Bytes 2 then 15 (SIGINT, SIGTERM) give 15.
        last = static_cast<unsigned char>(bytes[n - 1]);
    }
    return last;
}
