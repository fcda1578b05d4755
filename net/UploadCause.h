// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "ports/TransferTypes.h"

// The causes of the uploads of net/ModuleFtp.h, for every kind.

// What a failed transfer reported: libcurl's code, the text of its error
// buffer, the protocol lines its debug callback saw (the server's replies,
// our commands), in order, and what the SFTP host key check found.
struct TransferReport {
    struct Line {
        bool fromServer = true;
        std::string text;
    };
    CURLcode code = CURLE_OK;
    std::string errorText;
    std::vector<Line> lines;
    long osErrno = 0;               // CURLINFO_OS_ERRNO
    bool hostKeyChanged = false;    // a pin holds another key, or this one is revoked
    bool hostKeyOtherType = false;  // the pins hold only keys of other types
    std::string hostKeyCause{};     // why a new key could not be pinned
};

// The cause EnvoyerFichierFtp (or CheckLogin, for loginCheck) gives for request when
// its transfer ends as report says. Every failed transfer's cause is made
// here, from what the transfer reported; the tests and the fuzz target drive
// it with hostile replies.
std::string UploadFailureCause(const UploadRequest& request, bool loginCheck,
                               const TransferReport& report);
