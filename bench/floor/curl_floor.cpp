// The floor of a program without any window: Debian's libcurl loaded and
// initialised, nothing else. The headless and one-shot modes are measured
// against it. Writes "ready" on standard output once initialised; with --quit
// it then leaves, otherwise it sleeps until it is stopped.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "floor/curl_init.h"

int main(int argc, char** argv) {
    bool quitAtStart = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    InitialiseCurl();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (!quitAtStart) {
        ::pause();  // SIGTERM ends it
    }
    curl_global_cleanup();
    return 0;
}
