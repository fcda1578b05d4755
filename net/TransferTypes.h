#pragma once

#include <string>

// What the console asks of the internet layer and what it gets back.

// Outcome of one fetch of the check page.
struct FetchResult {
    bool ok = false;
    std::string body;   // the whole body, byte for byte, when ok
    std::string cause;  // when not ok: one line saying what failed and what to fix
};

// One upload of a local file into a remote directory.
struct UploadRequest {
    std::string host;  // the "Domain Name" setting
    std::string user;
    std::string password;
    std::string directory;
    std::string remoteName;
    std::string localPath;
};

// Outcome of one upload, or of a log-in check without upload.
struct UploadResult {
    bool ok = false;
    std::string cause;  // when not ok: what failed, with the server's own reply where it gave one
};
