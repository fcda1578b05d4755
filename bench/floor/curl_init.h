#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

// libcurl made ready for a first transfer as Quorvel makes it: the global
// initialisation (TLS library and its configuration included) and one easy
// handle, which sets up the handle's own defaults.
inline void InitialiseCurl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("floor: curl_global_init failed\n", stderr);
        std::exit(1);
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        std::fputs("floor: curl_easy_init failed\n", stderr);
        std::exit(1);
    }
    curl_easy_cleanup(easy);
}
