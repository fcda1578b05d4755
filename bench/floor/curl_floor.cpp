// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ libcurl floor: the job of the modes without a window
// (floor/curl_job.h) in plain C++, nothing else. Writes "ready" on standard
// output once libcurl is initialised, then "published" (or "failed") after
// the upload; with --quit it then leaves, as a one-shot check does,
// otherwise it sleeps until it is stopped, as a service does.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "floor/curl_job.h"

int main(int argc, char** argv) {
    const bool quitAfterJob = argc > 1 && std::strcmp(argv[1], "--quit") == 0;
    InitialiseCurl();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const bool published = PublishCheckedAddress();
    std::fputs(published ? "published\n" : "failed\n", stdout);
    std::fflush(stdout);
    while (!quitAfterJob) {
        ::pause();  // SIGTERM ends it
    }
    curl_global_cleanup();
    return published ? 0 : 1;
}
