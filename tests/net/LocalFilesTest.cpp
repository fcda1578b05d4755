// SPDX-License-Identifier: GPL-3.0-or-later
// The files an upload reads from the settings or beside the program (the
// address file, CA file, key file, host keys): a FIFO, a device, a directory
// or a huge file is refused at once with its cause, before any server is
// contacted; libcurl's libraries, where no abort reaches, never read them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "tests/net/NetTestSupport.h"

namespace {

TEST(LocalFiles, WhatIsNoSmallRegularFileIsRefusedBeforeAnyServer) {
    TempDir local;
    WriteFileBytes(local.file("IP_Actu.php"), "203.0.113.7\r\n");
    const std::string fifo = local.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = local.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Sparse: large on paper, no room on disk.
    const std::string huge = local.file("huge.pem");
    WriteFileBytes(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), 28L * 1024 * 1024), 0);

    struct Row {
        const char* name;
        const char* host;
        std::function<void(UploadRequest&)> set;
        std::string cause;
    };
    const Row rows[] = {
        {"key file FIFO", "sftp://127.0.0.1:1", [&](UploadRequest& r) { r.keyFile = fifo; },
         "the key file " + fifo + " cannot be read: it is a FIFO, not a regular file"},
        {"key file endless device", "sftp://127.0.0.1:1",
         [](UploadRequest& r) { r.keyFile = "/dev/zero"; },
         "the key file /dev/zero cannot be read: it is a device"},
        {"CA file FIFO", "ftpes://127.0.0.1:1", [&](UploadRequest& r) { r.caFile = fifo; },
         "the CA file " + fifo + " cannot be read: it is a FIFO"},
        {"CA file directory", "ftps://127.0.0.1:1", [&](UploadRequest& r) { r.caFile = folder; },
         "the CA file " + folder + " cannot be read: it is a directory"},
        {"CA file of 28 MB", "ftpes://127.0.0.1:1", [&](UploadRequest& r) { r.caFile = huge; },
         "the CA file " + huge + " cannot be read: it is larger than 1 MiB"},
        {"host keys FIFO", "sftp://127.0.0.1:1", [&](UploadRequest& r) { r.knownHostsPath = fifo; },
         "the file of trusted SFTP servers " + fifo + " cannot be written"},
        {"address file FIFO", "127.0.0.1:1", [&](UploadRequest& r) { r.localPath = fifo; },
         "the local file " + fifo + " cannot be read: it is a FIFO"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r = AddressUpload(row.host, "webuser", "pw", "/", local);
        r.knownHostsPath = local.file("quorvel known_hosts");
        row.set(r);
        UploadResult result;
        const auto took = Elapsed([&] { result = EnvoyerFichierFtp(r, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.cause.rfind(row.cause, 0), 0u) << result.cause;
        EXPECT_NE(result.cause.find("nothing was sent"), std::string::npos) << result.cause;
        EXPECT_LT(took, kShortBound);
    }
}

}  // namespace
