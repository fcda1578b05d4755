// SPDX-License-Identifier: GPL-3.0-or-later
// The kind of upload and the server read from the FTP host setting, and
// what every kind refuses before anything is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "net/UploadTarget.h"
#include "tests/net/NetTestSupport.h"

namespace {

TEST(UploadTarget, DomainNameGivesKindServerAndPort) {
    using K = UploadKind;
    struct Row {
        std::string text;
        bool valid;
        K kind;
        std::string hostForUrl;
        long port;
    };
    const Row rows[] = {
        // Plain FTP, as it always was.
        {"ftp.example.com", true, K::Ftp, "ftp.example.com", 21},
        {"ftp.example.com:2121", true, K::Ftp, "ftp.example.com", 2121},
        {"[2001:db8::1]:990", true, K::Ftp, "[2001:db8::1]", 990},
        {"2001:db8::1", true, K::Ftp, "[2001:db8::1]", 21},
        {"127.0.0.1:21", true, K::Ftp, "127.0.0.1", 21},
        {"[::1]", true, K::Ftp, "[::1]", 21},
        {"host:65535", true, K::Ftp, "host", 65535},
        {"ftp://ftp.example.com", true, K::Ftp, "ftp.example.com", 21},
        {"FTP://ftp.example.com:2121/", true, K::Ftp, "ftp.example.com", 2121},
        // Explicit TLS keeps the FTP port, implicit TLS and SFTP have their own.
        {"ftpes://ftp.example.com", true, K::FtpExplicitTls, "ftp.example.com", 21},
        {"ftpes://10.0.0.1:2121", true, K::FtpExplicitTls, "10.0.0.1", 2121},
        {"ftpes://[::1]", true, K::FtpExplicitTls, "[::1]", 21},
        {"ftps://ftp.example.com", true, K::FtpImplicitTls, "ftp.example.com", 990},
        {"ftps://[::1]:2990", true, K::FtpImplicitTls, "[::1]", 2990},
        {"sftp://ssh.example.com", true, K::Sftp, "ssh.example.com", 22},
        {"SFTP://ssh.example.com:2222", true, K::Sftp, "ssh.example.com", 2222},
        {"sftp://[2001:db8::2]:2222", true, K::Sftp, "[2001:db8::2]", 2222},
        // Refused: a server part that is no name or address with a port.
        {":21", false, K::Ftp, "", 21},
        {"host:", false, K::Ftp, "", 21},
        {"host:0", false, K::Ftp, "", 21},
        {"host:65536", false, K::Ftp, "", 21},
        {"host:21x", false, K::Ftp, "", 21},
        {"host:-21", false, K::Ftp, "", 21},
        {"host: 21", false, K::Ftp, "", 21},
        {"host:99999999999999999999", false, K::Ftp, "", 21},
        {"[::1", false, K::Ftp, "", 21},
        {"[::1]x", false, K::Ftp, "", 21},
        {"[::1]:", false, K::Ftp, "", 21},
        {"[not-v6]:21", false, K::Ftp, "", 21},
        {"host/path", false, K::Ftp, "", 21},
        {"user@host", false, K::Ftp, "", 21},
        {"host name", false, K::Ftp, "", 21},
        {"host?x", false, K::Ftp, "", 21},
        {"host#x", false, K::Ftp, "", 21},
        // Refused: other schemes, paths, users, ports out of range, no host.
        {"http://ftp.example.com", false, K::Ftp, "", 21},
        {"https://ftp.example.com", false, K::Ftp, "", 21},
        {"scp://ssh.example.com", false, K::Ftp, "", 21},
        {"ftpes:/ftp.example.com", false, K::Ftp, "", 21},
        {"://ftp.example.com", false, K::Ftp, "", 21},
        {"ftps://", false, K::Ftp, "", 21},
        {"sftp://user@ssh.example.com", false, K::Ftp, "", 21},
        {"sftp://user:pw@ssh.example.com", false, K::Ftp, "", 21},
        {"ftpes://ftp.example.com/www", false, K::Ftp, "", 21},
        {"ftpes://ftp.example.com//", false, K::Ftp, "", 21},
        {"ftps://ftp.example.com:0", false, K::Ftp, "", 21},
        {"ftps://ftp.example.com:65536", false, K::Ftp, "", 21},
        {"sftp://[::1", false, K::Ftp, "", 21},
        {"sftp://[not-v6]:22", false, K::Ftp, "", 21},
        {"ftpes://ftp.example.com?x", false, K::Ftp, "", 21},
        // inet_pton stops at a NUL; what follows it is no address.
        {std::string("[::\0x]:21", 9), false, K::Ftp, "", 21},
        {std::string("sftp://[::1\0evil]", 17), false, K::Ftp, "", 21},
        {"", false, K::Ftp, "", 21},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        UploadTarget target;
        std::string cause;
        EXPECT_EQ(ParseUploadTarget(row.text, target, cause), row.valid);
        EXPECT_EQ(target.kind, row.kind);
        EXPECT_EQ(target.hostForUrl, row.hostForUrl);
        EXPECT_EQ(target.port, row.port);
        EXPECT_EQ(cause.empty(), row.valid) << cause;
        EXPECT_EQ(cause.find('\n'), std::string::npos);
    }
    UploadTarget target;
    std::string cause;
    ParseUploadTarget("http://ftp.example.com", target, cause);
    EXPECT_NE(cause.find("ftpes://"), std::string::npos) << cause;
    // A password written into the setting is not repeated in the cause.
    ParseUploadTarget("sftp://me:hunter22@ssh.example.com", target, cause);
    EXPECT_EQ(cause.find("hunter22"), std::string::npos) << cause;
    EXPECT_NE(cause.find("Login and Password"), std::string::npos) << cause;
    // Nor when the @ stands where the kind or the server is not understood.
    for (const char* text : {"xftp://me:hunter22@ssh.example.com", "me:hunter22@sftp://x",
                             "hunter22@z_f_://iiiiii\x96", "hunter22@@@@@@/://"}) {
        EXPECT_FALSE(ParseUploadTarget(text, target, cause)) << text;
        EXPECT_EQ(cause.find("hunter22"), std::string::npos) << cause;
        EXPECT_NE(cause.find("FTP host"), std::string::npos) << cause;
    }
}

class UploadInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        environment_.clearProxies();
        WriteFileBytes(local_.file("IP_Actu.php"), "1.2.3.4\r\n");
        std::filesystem::create_directory(server_.home() + "/www");
    }
    UploadRequest request(const std::string& host) const {
        UploadRequest r = AddressUpload(host, server_.user(), server_.password(), "www", local_);
        r.knownHostsPath = local_.file("quorvel known_hosts");
        return r;
    }

    ScopedEnvironment environment_;
    TempDir local_;
    FtpTestServer server_;
};

// Every row names what is wrong; none reaches the server, whatever the kind.
TEST_F(UploadInputTest, BadValuesAreRefusedWithACauseBeforeAnythingIsSent) {
    const std::string port = std::to_string(server_.port());
    struct Row {
        const char* name;
        void (*change)(UploadRequest&, const std::string& port);
        const char* causeNames;
    };
    const Row rows[] = {
        {"unknown scheme",
         [](UploadRequest& r, const std::string& p) { r.host = "http://127.0.0.1:" + p; },
         "unknown kind"},
        {"user in the host",
         [](UploadRequest& r, const std::string& p) { r.host = "ftpes://u@127.0.0.1:" + p; },
         "FTP host"},
        {"LF in the CA file",
         [](UploadRequest& r, const std::string& p) {
             r.host = "ftpes://127.0.0.1:" + p;
             r.caFile = "/tmp/ca.pem\nDELE x";
         },
         "CA file"},
        {"CR in the key file",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.keyFile = "/tmp/key\rx";
         },
         "Key file"},
        {"NUL in the known_hosts path",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.knownHostsPath = std::string("/tmp/k\0x", 8);
         },
         "known_hosts"},
        {"CR LF in the password over TLS",
         [](UploadRequest& r, const std::string& p) {
             r.host = "ftps://127.0.0.1:" + p;
             r.password += "\r\nDELE x";
         },
         "Password"},
        {"LF in the directory over SFTP",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.directory = "www\nx";
         },
         "FTP directory"},
        {"empty directory",
         [](UploadRequest& r, const std::string& p) {
             r.host = "ftpes://127.0.0.1:" + p;
             r.directory.clear();
         },
         "FTP directory"},
        {"CA file that cannot be read",
         [](UploadRequest& r, const std::string& p) {
             r.host = "ftpes://127.0.0.1:" + p;
             r.caFile = "/nonexistent/ca.pem";
         },
         "CA file"},
        {"key file that cannot be read",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.keyFile = "/nonexistent/id_ed25519";
         },
         "key file"},
        {"SFTP without a known_hosts file",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.knownHostsPath.clear();
         },
         "trusted SFTP servers"},
        {"known_hosts in a missing directory",
         [](UploadRequest& r, const std::string& p) {
             r.host = "sftp://127.0.0.1:" + p;
             r.knownHostsPath = "/nonexistent/quorvel known_hosts";
         },
         "cannot be written"},
        {"missing local file",
         [](UploadRequest& r, const std::string& p) {
             r.host = "ftpes://127.0.0.1:" + p;
             r.localPath += ".missing";
         },
         "local file"},
        {"placeholder host",
         [](UploadRequest& r, const std::string&) { r.host = "sftp://your-ftp-server.invalid"; },
         "placeholder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r = request("");
        row.change(r, port);
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.cause.find(row.causeNames), std::string::npos) << result.cause;
        EXPECT_EQ(result.cause.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
        EXPECT_EQ(result.cause.find(server_.password()), std::string::npos);
    }
    // Nothing reached the server: it saw not even a connection's command.
    EXPECT_TRUE(server_.commands().empty());
}

TEST_F(UploadInputTest, PlainFtpCausesCarryTheServersReply) {
    struct Row {
        const char* name;
        std::string password, directory, cause;
    };
    const Row rows[] = {
        {"wrong password", "wrong", "www", "Login refused by " + server_.host() + ": 530 "},
        {"missing directory", "", "nowhere",
         "the directory nowhere does not exist on the server: 550 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r = request(server_.host());
        r.directory = row.directory;
        if (!row.password.empty()) {
            r.password = row.password;
        }
        for (auto* job : {&EnvoyerFichierFtp, &CheckLogin}) {
            const UploadResult result = job(r, ShortLimits());
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.cause.rfind(row.cause, 0), 0u) << result.cause;
            EXPECT_EQ(result.cause.find("wrong"), std::string::npos) << result.cause;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(server_.home() + "/www/IP_Actu.php"));
}

// The check opens the data connection an upload would (active mode here, plain
// FTP's default) with a listing, and stores nothing.
TEST_F(UploadInputTest, LoginCheckChangesToTheDirectoryAndStoresNothing) {
    const size_t before = server_.commands().size();
    const UploadResult result = CheckLogin(request(server_.host()), ShortLimits());
    EXPECT_TRUE(result.ok) << result.cause;
    ASSERT_TRUE(server_.waitForCommand("QUIT"));
    const auto all = server_.commands();
    const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "CWD www"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "LIST"), sent.end());
    bool port = false;
    for (const auto& command : sent) {
        EXPECT_NE(command.rfind("STOR", 0), 0u) << command;
        EXPECT_NE(command.rfind("DELE", 0), 0u) << command;
        port = port || command.rfind("PORT ", 0) == 0;
    }
    EXPECT_TRUE(port);
    EXPECT_FALSE(std::filesystem::exists(server_.home() + "/www/IP_Actu.php"));
}

}  // namespace
