// SPDX-License-Identifier: GPL-3.0-or-later
// A credential that libcurl refuses (a text over its length limit) fails the
// transfer with a cause before anything is sent: libcurl would otherwise go
// on without it and log in with an empty password or none.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures/SecureServers.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// One byte over what libcurl takes in a text option.
const std::string kOversized(8000001, 'x');

TEST(CredentialOptions, ARefusedCredentialFailsTheTransferBeforeAnythingIsSent) {
    TempDir local;
    WriteFileBytes(local.file("IP_Actu.php"), "192.0.2.1\r\n");
    TempDir keys;
    const SshKey hostKey = MakeSshKey(keys, "host");
    const SshKey userKey = MakeSshKey(keys, "user");
    FtpTestServer ftp;
    SshServerOptions sshd;
    sshd.hostKey = hostKey;
    sshd.authorizedKey = userKey;
    SshTestServer ssh(sshd);
    TcpRecorder sshRelay(ssh.port());
    const std::string sftpHost = "sftp://127.0.0.1:" + std::to_string(sshRelay.port());

    struct Row {
        const char* name;
        bool sftp;
        std::function<void(UploadRequest&)> oversize;
        const char* setting;  // as the settings window names it
    };
    const Row rows[] = {
        {"FTP login", false, [](UploadRequest& r) { r.user = kOversized; }, "Login"},
        {"FTP password", false, [](UploadRequest& r) { r.password = kOversized; }, "Password"},
        {"SFTP password", true,
         [](UploadRequest& r) {
             r.keyFile.clear();
             r.password = kOversized;
         },
         "Password"},
        {"SFTP key passphrase", true, [](UploadRequest& r) { r.password = kOversized; },
         "Password"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r =
            AddressUpload(row.sftp ? sftpHost : ftp.host(), row.sftp ? "root" : ftp.user(),
                          row.sftp ? "" : ftp.password(), "/", local);
        if (row.sftp) {
            r.keyFile = userKey.privateKey;
            r.knownHostsPath = local.file("quorvel known_hosts");
        }
        row.oversize(r);
        for (const bool loginCheck : {false, true}) {
            const UploadResult result =
                loginCheck ? CheckLogin(r, ShortLimits()) : EnvoyerFichierFtp(r, ShortLimits());
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.cause.rfind(std::string("libcurl refused the ") + row.setting, 0), 0u)
                << result.cause.substr(0, 300);
            EXPECT_NE(result.cause.find("(nothing was sent)"), std::string::npos)
                << result.cause.substr(0, 300);
            EXPECT_LT(result.cause.size(), 400u) << "the credential is not repeated";
        }
    }
    EXPECT_EQ(ftp.commands(), std::vector<std::string>{});
    EXPECT_EQ(sshRelay.bytes(), "") << "no connection to the SFTP server";
}

}  // namespace
