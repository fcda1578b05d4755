// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The job every program of the kind does, done the plainest way libcurl
// allows: one GET of the check page, then one FTP upload of the address it
// answered, as the one line of the address file. libcurl is initialised as
// Quorvel initialises it (the TLS library and its configuration included).
// Where to go comes from the environment, so that the login stays out of the
// process list:
//   QUORVEL_FLOOR_CHECK_URL  http://127.0.0.1:PORT/ip
//   QUORVEL_FLOOR_FTP_URL    ftp://127.0.0.1:PORT/ip/IP_Actu.php
//   QUORVEL_FLOOR_FTP_LOGIN  user:password

inline void InitialiseCurl() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fputs("floor: curl_global_init failed\n", stderr);
        std::exit(1);
    }
}

namespace floor_job {

inline size_t Collect(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

struct Reader {
    const std::string* text;
    size_t at;
};

inline size_t Supply(char* buffer, size_t size, size_t count, void* from) {
    auto* r = static_cast<Reader*>(from);
    size_t n = r->text->size() - r->at;
    if (n > size * count) {
        n = size * count;
    }
    std::memcpy(buffer, r->text->data() + r->at, n);
    r->at += n;
    return n;
}

inline const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "floor: %s is not set\n", name);
        std::exit(2);
    }
    return value;
}

inline bool Perform(CURL* easy, const char* what) {
    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "floor: %s: %s\n", what, curl_easy_strerror(code));
        return false;
    }
    return true;
}

}  // namespace floor_job

// Fetches the address and publishes it; false (and why on standard error)
// when either step fails.
inline bool PublishCheckedAddress() {
    using namespace floor_job;
    std::string body;
    CURL* get = curl_easy_init();
    if (get == nullptr) {
        return false;
    }
    curl_easy_setopt(get, CURLOPT_URL, Setting("QUORVEL_FLOOR_CHECK_URL"));
    curl_easy_setopt(get, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(get, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(get, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(get, CURLOPT_TIMEOUT, 20L);
    if (!Perform(get, "check page")) {
        return false;
    }
    size_t end = body.find_last_not_of(" \t\r\n");
    size_t begin = body.find_first_not_of(" \t\r\n");
    if (end == std::string::npos) {
        std::fputs("floor: empty answer\n", stderr);
        return false;
    }
    const std::string file = body.substr(begin, end - begin + 1) + "\r\n";

    Reader reader{&file, 0};
    CURL* put = curl_easy_init();
    if (put == nullptr) {
        return false;
    }
    curl_easy_setopt(put, CURLOPT_URL, Setting("QUORVEL_FLOOR_FTP_URL"));
    curl_easy_setopt(put, CURLOPT_USERPWD, Setting("QUORVEL_FLOOR_FTP_LOGIN"));
    curl_easy_setopt(put, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(put, CURLOPT_READFUNCTION, Supply);
    curl_easy_setopt(put, CURLOPT_READDATA, &reader);
    curl_easy_setopt(put, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    curl_easy_setopt(put, CURLOPT_TIMEOUT, 20L);
    return Perform(put, "upload");
}
