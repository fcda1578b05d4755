// SPDX-License-Identifier: GPL-3.0-or-later
// SFTP against OpenSSH's sshd on a high loopback port, with its own host key
// and configuration, made at test time.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/SecureServers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "tests/net/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kAddressFile = "1.2.3.4\r\n";

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::string CurrentUser() {
    return ::geteuid() == 0 ? "root" : std::string(::getenv("USER") ? ::getenv("USER") : "");
}

// "type base64" of an OpenSSH public key file.
std::string KeyOf(const SshKey& key) {
    std::istringstream fields(ReadFileOrEmpty(key.publicKey));
    std::string type, base64;
    fields >> type >> base64;
    return type + " " + base64;
}

SshServerOptions Sshd(const SshKey& host, const SshKey& authorized, int port = 0) {
    SshServerOptions options;
    options.hostKey = host;
    options.authorizedKey = authorized;
    options.port = port;
    return options;
}

class SftpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        environment_.clearProxies();
        environment_.set("all_proxy", "http://127.0.0.1:1");
        WriteFileBytes(local_.file("IP_Actu.php"), kAddressFile);
    }
    std::string knownHosts() const { return local_.file("quorvel known_hosts"); }
    UploadRequest request(const SshTestServer& server) const {
        UploadRequest r = AddressUpload(server.url(), CurrentUser(), "", "www", local_);
        r.keyFile = userKey_.privateKey;
        r.knownHostsPath = knownHosts();
        fs::create_directories(server.startDirectory() + "/www");
        return r;
    }

    ScopedEnvironment environment_;
    TempDir local_;
    TempDir keys_;
    SshKey hostKey_ = MakeSshKey(keys_, "host");
    SshKey userKey_ = MakeSshKey(keys_, "user");
};

TEST_F(SftpTest, KeyLoginStoresTheExactBytesWithMode0644AndPinsTheHostKey) {
    SshTestServer server(Sshd(hostKey_, userKey_));
    const std::string absolute = server.startDirectory() + "/abs dir";
    fs::create_directories(absolute);
    struct Row {
        std::string directory;
        std::string storedIn;
    };
    const Row rows[] = {
        {"www", server.startDirectory() + "/www"},
        {"www/", server.startDirectory() + "/www"},
        {absolute, absolute},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.directory);
        UploadRequest r = request(server);
        r.directory = row.directory;
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        // SFTP has no text mode: the bytes as they are.
        EXPECT_EQ(ReadFileOrEmpty(row.storedIn + "/IP_Actu.php"), kAddressFile);
        // The server's umask is 077: the upload itself makes the file readable.
        EXPECT_EQ(ModeOf(row.storedIn + "/IP_Actu.php"), 0644u);
    }
    // A file already there with another mode, and longer content, is replaced.
    const std::string stored = server.startDirectory() + "/www/IP_Actu.php";
    WriteFileBytes(stored, "an older and much longer content\r\n");
    ::chmod(stored.c_str(), 0600);
    ASSERT_TRUE(EnvoyerFichierFtp(request(server), ShortLimits()).ok);
    EXPECT_EQ(ReadFileOrEmpty(stored), kAddressFile);
    EXPECT_EQ(ModeOf(stored), 0644u);
    // Pinned once, owner-only, in the OpenSSH form with the port.
    EXPECT_EQ(ReadFileOrEmpty(knownHosts()),
              "[127.0.0.1]:" + std::to_string(server.port()) + " " + KeyOf(hostKey_) + "\n");
    EXPECT_EQ(ModeOf(knownHosts()), 0600u);
}

// The file goes up under a temporary name and takes the published one's place
// by a rename (OpenSSH's does not replace a file, so the old one steps aside
// first): never rewritten in place, nothing left beside it, nothing to tell,
// and all of it in one SSH session, upload after upload.
TEST_F(SftpTest, TheFileReplacesThePublishedOneByARename) {
    SshTestServer server(Sshd(hostKey_, userKey_));
    const std::string stored = server.startDirectory() + "/www/IP_Actu.php";
    for (int round = 0; round < 4; ++round) {
        const bool published = round > 0;
        SCOPED_TRACE(published ? "a file already there, round " + std::to_string(round)
                               : "the first upload");
        UploadRequest r = request(server);
        struct stat before {};
        if (published) {
            WriteFileBytes(stored, "192.0.2.1\r\n");
            ::chmod(stored.c_str(), round == 3 ? 0600 : 0644);
            ASSERT_EQ(::stat(stored.c_str(), &before), 0);
        }
        const int sessions = server.sessions();
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        EXPECT_EQ(server.sessions() - sessions, 1);
        EXPECT_FALSE(fs::exists(stored + ".prev"));
        EXPECT_TRUE(result.notice.empty()) << result.notice;
        EXPECT_EQ(ReadFileOrEmpty(stored), kAddressFile);
        EXPECT_EQ(ModeOf(stored), 0644u);
        struct stat after {};
        ASSERT_EQ(::stat(stored.c_str(), &after), 0);
        if (published) {
            EXPECT_NE(after.st_ino, before.st_ino);
        }
        EXPECT_FALSE(fs::exists(stored + ".part"));
    }
}

// A server that refuses renames (OpenSSH's with rename denied), reached over
// a link that may drop after the first or second connection: the published
// file is whole at every end, the old one or the new one, and never gone.
TEST_F(SftpTest, ARefusedRenameNeverRemovesThePublishedFile) {
    SshServerOptions options = Sshd(hostKey_, userKey_);
    options.denyRequests = "rename,posix-rename";
    SshTestServer server(options);
    const std::string stored = server.startDirectory() + "/www/IP_Actu.php";
    const std::string old = "192.0.2.1\r\n";
    struct Row {
        int connections;  // 0: the link holds
        bool ok;
    };
    for (const Row& row : {Row{0, true}, Row{1, false}, Row{2, true}}) {
        SCOPED_TRACE("connections before the link drops: " + std::to_string(row.connections));
        UploadRequest r = request(server);
        WriteFileBytes(stored, old);
        ::chmod(stored.c_str(), 0644);
        TcpRecorder relay(server.port(), row.connections);
        r.host = "sftp://127.0.0.1:" + std::to_string(relay.port());
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        EXPECT_EQ(result.ok, row.ok) << result.cause;
        ASSERT_TRUE(fs::exists(stored));
        EXPECT_EQ(ReadFileOrEmpty(stored), row.ok ? kAddressFile : old);
        EXPECT_EQ(ModeOf(stored), 0644u);
        EXPECT_FALSE(fs::exists(stored + ".prev"));
        if (row.ok) {
            EXPECT_NE(result.notice.find("the server refused to rename IP_Actu.php.part over "
                                         "IP_Actu.php"),
                      std::string::npos)
                << result.notice;
            EXPECT_FALSE(fs::exists(stored + ".part"));
        } else {
            EXPECT_NE(result.cause.find("the server refused to rename"), std::string::npos)
                << result.cause;
        }
    }
}

// A server that refuses to set modes (SETSTAT denied) with a umask of 077:
// the file is not published with 0600 in silence. Written in place, a file
// already there keeps its mode; the notice says what happened and what to do.
TEST_F(SftpTest, AModeThatCannotBeSetKeepsTheFilesOwnAndIsTold) {
    SshServerOptions options = Sshd(hostKey_, userKey_);
    options.denyRequests = "setstat,fsetstat";
    SshTestServer server(options);
    const std::string stored = server.startDirectory() + "/www/IP_Actu.php";
    struct Row {
        const char* name;
        bool published;
        unsigned mode;  // of the file already there, and after the upload
    };
    const Row rows[] = {
        {"a file already there", true, 0644},
        {"one with a mode of the host's choice", true, 0640},
        {"the first upload", false, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r = request(server);
        fs::remove(stored);
        if (row.published) {
            WriteFileBytes(stored, "192.0.2.1\r\n");
            ::chmod(stored.c_str(), row.mode);
        }
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        EXPECT_EQ(ReadFileOrEmpty(stored), kAddressFile);
        EXPECT_EQ(ModeOf(stored), row.mode);
        EXPECT_EQ(result.notice.rfind("the SFTP server refused to make IP_Actu.php.part readable "
                                      "for all (mode 644): ",
                                      0),
                  0u)
            << result.notice;
        EXPECT_NE(result.notice.find("IP_Actu.php was written in place and keeps its own mode"),
                  std::string::npos)
            << result.notice;
        EXPECT_NE(result.notice.find("set its mode to 644 with the host's file manager"),
                  std::string::npos)
            << result.notice;
        EXPECT_FALSE(fs::exists(stored + ".part"));
    }
}

// What an upload killed or cut off part-way left on the server is set right
// by the next upload before anything else: the published file put back from
// aside, a copy aside dropped, a temporary file replaced.
TEST_F(SftpTest, WhatAnInterruptedUploadLeftIsRepairedFirst) {
    const std::string old = "192.0.2.1\r\n";
    struct Row {
        const char* name;
        bool published;    // the published file is there
        bool aside;        // the old one waits aside
        bool temporary;    // a part of the temporary file is there, mode 0600
        std::string deny;  // requests the server refuses
        bool ok;
        std::string after;  // the published file after the upload
    };
    const Row rows[] = {
        {"cut off between the renames", false, true, true, "", true, kAddressFile},
        {"cut off before the copy aside was dropped", true, true, false, "", true, kAddressFile},
        {"cut off in the store", true, false, true, "", true, kAddressFile},
        {"put back even where this store fails", false, true, true, "write", false, old},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SshServerOptions options = Sshd(hostKey_, userKey_);
        options.denyRequests = row.deny;
        SshTestServer server(options);
        UploadRequest r = request(server);
        const std::string stored = server.startDirectory() + "/www/IP_Actu.php";
        if (row.published) {
            WriteFileBytes(stored, "198.51.100.7\r\n");
            ::chmod(stored.c_str(), 0644);
        }
        if (row.aside) {
            WriteFileBytes(stored + ".prev", old);
            ::chmod((stored + ".prev").c_str(), 0644);
        }
        if (row.temporary) {
            WriteFileBytes(stored + ".part", "203.0.");
            ::chmod((stored + ".part").c_str(), 0600);
        }
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        EXPECT_EQ(result.ok, row.ok) << result.cause;
        EXPECT_EQ(ReadFileOrEmpty(stored), row.after);
        EXPECT_EQ(ModeOf(stored), 0644u);
        EXPECT_FALSE(fs::exists(stored + ".prev"));
        EXPECT_FALSE(fs::exists(stored + ".part"));
        EXPECT_EQ(server.sessions(), row.ok ? 1 : 2);
    }
}

// libcurl's failures without words of their own name the kind, the job and
// the server once.
TEST(SftpCauseTest, AGenericFailureNamesTheServerOnce) {
    struct Row {
        const char* host;
        bool loginCheck;
        std::string cause;
    };
    const Row rows[] = {
        {"sftp://127.0.0.1:22022", false, "The SFTP upload with 127.0.0.1:22022 failed."},
        {"sftp://127.0.0.1:22022", true, "The SFTP log-in check with 127.0.0.1:22022 failed."},
        {"ftp://127.0.0.1:2121", false, "The FTP upload with 127.0.0.1:2121 failed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cause);
        UploadRequest r{row.host, "webuser", "s3cret-pw", "www", "IP_Actu.php", "/tmp/x"};
        TransferReport report;
        report.code = CURLE_SSH;
        const std::string cause = UploadFailureCause(r, row.loginCheck, report);
        EXPECT_EQ(cause.rfind(row.cause, 0), 0u) << cause;
        EXPECT_EQ(cause.find("with with"), std::string::npos) << cause;
        EXPECT_EQ(cause.find("to with"), std::string::npos) << cause;
    }
}

TEST_F(SftpTest, LoginCheckEntersTheDirectoryAndStoresNothing) {
    SshTestServer server(Sshd(hostKey_, userKey_));
    UploadRequest r = request(server);
    const UploadResult good = CheckLogin(r, ShortLimits());
    EXPECT_TRUE(good.ok) << good.cause;
    EXPECT_TRUE(fs::is_empty(server.startDirectory() + "/www"));
    // The first contact, even a check, pins the key.
    EXPECT_NE(ReadFileOrEmpty(knownHosts()).find(KeyOf(hostKey_)), std::string::npos);
    for (auto* job : {&EnvoyerFichierFtp, &CheckLogin}) {
        r.directory = "nowhere";
        const UploadResult missing = job(r, ShortLimits());
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.cause.rfind("the directory nowhere does not exist on the SFTP server", 0),
                  0u)
            << missing.cause;
        EXPECT_FALSE(fs::exists(server.startDirectory() + "/nowhere"));
    }
}

// Real servers offer a key of each type: the one pinned first is asked for
// and matched at every later contact.
TEST_F(SftpTest, AServerWithSeveralHostKeysIsPinnedOnce) {
    SshServerOptions options = Sshd(hostKey_, userKey_);
    options.moreHostKeys = {MakeSshKey(keys_, "host-ecdsa", "ecdsa"),
                            MakeSshKey(keys_, "host-rsa", "rsa")};
    SshTestServer server(options);
    for (int i = 0; i < 3; ++i) {
        const UploadResult result = EnvoyerFichierFtp(request(server), ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
    }
    const std::string pinned = ReadFileOrEmpty(knownHosts());
    EXPECT_EQ(std::count(pinned.begin(), pinned.end(), '\n'), 1) << pinned;
}

// Another machine on the same address and port, with a key of its own: of
// the same type, or of another type (which must not pass as a first contact).
TEST_F(SftpTest, ChangedHostKeyFailsUntilItsLineIsDeleted) {
    for (const char* type : {"ed25519", "ecdsa"}) {
        SCOPED_TRACE(type);
        fs::remove(knownHosts());
        int port = 0;
        {
            SshTestServer first(Sshd(hostKey_, userKey_));
            port = first.port();
            ASSERT_TRUE(EnvoyerFichierFtp(request(first), ShortLimits()).ok);
        }
        const std::string pinned = ReadFileOrEmpty(knownHosts());
        const SshKey otherHostKey = MakeSshKey(keys_, std::string("other-host-") + type, type);
        SshTestServer second(Sshd(otherHostKey, userKey_, port));
        UploadRequest r = request(second);
        for (auto* job : {&EnvoyerFichierFtp, &CheckLogin}) {
            const UploadResult result = job(r, ShortLimits());
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.cause.find(std::string(type) == "ed25519"
                                            ? "host key has changed"
                                            : "no longer offers the host key trusted before"),
                      std::string::npos)
                << result.cause;
            EXPECT_NE(result.cause.find("delete the line of [127.0.0.1]:" + std::to_string(port) +
                                        " in " + knownHosts()),
                      std::string::npos)
                << result.cause;
            EXPECT_FALSE(fs::exists(second.startDirectory() + "/www/IP_Actu.php"));
            EXPECT_EQ(ReadFileOrEmpty(knownHosts()), pinned);
        }
        // No log-in was attempted on the unknown machine.
        EXPECT_EQ(second.log().find("Accepted"), std::string::npos);
        // Accepting the new key as the cause says: its line deleted (the only one).
        WriteFileBytes(knownHosts(), "");
        ASSERT_TRUE(EnvoyerFichierFtp(r, ShortLimits()).ok);
        EXPECT_NE(ReadFileOrEmpty(knownHosts()).find(KeyOf(otherHostKey)), std::string::npos);
    }
}

// The pins are read line by line: what stands around the server's own pin,
// or a last line without its break, changes nothing; another key after an
// unreadable line is still a changed key.
TEST_F(SftpTest, TheHostKeyFileIsReadLineByLine) {
    SshTestServer server(Sshd(hostKey_, userKey_));
    const std::string name = "[127.0.0.1]:" + std::to_string(server.port());
    const std::string pin = name + " " + KeyOf(hostKey_);
    const std::string elsewhere = "other.example " + KeyOf(MakeSshKey(keys_, "elsewhere"));
    const std::string otherKey = name + " " + KeyOf(MakeSshKey(keys_, "impostor"));
    struct Row {
        const char* name;
        std::string file;
        bool ok;
        std::string after;  // the file after the upload
    };
    const Row rows[] = {
        {"after unreadable lines", "not a pin\n|1|hashed= " + KeyOf(hostKey_) + "\n" + pin + "\n",
         true, ""},
        {"a CR LF line end", pin + "\r\n", true, ""},
        {"a last line without its break", elsewhere, true, elsewhere + "\n" + pin + "\n"},
        {"another key after an unreadable line", "not a pin\n" + otherKey + "\n", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFileBytes(knownHosts(), row.file);
        for (int round = 0; round < 2; ++round) {
            const UploadResult result = EnvoyerFichierFtp(request(server), ShortLimits());
            EXPECT_EQ(result.ok, row.ok) << result.cause;
            if (!row.ok) {
                EXPECT_NE(result.cause.find("host key has changed"), std::string::npos)
                    << result.cause;
            }
            EXPECT_EQ(ReadFileOrEmpty(knownHosts()), row.after.empty() ? row.file : row.after);
        }
    }
}

TEST_F(SftpTest, KeyFileProblemsHaveACause) {
    SshTestServer server(Sshd(hostKey_, userKey_));
    const SshKey stranger = MakeSshKey(keys_, "stranger");
    const std::string notAKey = keys_.file("not-a-key");
    WriteFileBytes(notAKey, "-----BEGIN OPENSSH PRIVATE KEY-----\nbroken\n");
    struct Row {
        const char* name;
        std::string keyFile;
        std::string cause;
    };
    const Row rows[] = {
        {"key not authorized", stranger.privateKey,
         "Login refused by 127.0.0.1:" + std::to_string(server.port()) +
             ". Check Login, Key file " + stranger.privateKey},
        {"file that is no key", notAKey,
         "Login refused by 127.0.0.1:" + std::to_string(server.port()) +
             ". Check Login, Key file " + notAKey},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UploadRequest r = request(server);
        r.keyFile = row.keyFile;
        const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.cause.rfind(row.cause, 0), 0u) << result.cause;
        EXPECT_FALSE(fs::exists(server.startDirectory() + "/www/IP_Actu.php"));
    }
}

TEST_F(SftpTest, ServerHangingInTheHandshakeFailsWithinBounds) {
    BadHandshakeServer server("hang-ssh", false);
    UploadRequest r = AddressUpload("sftp://127.0.0.1:" + std::to_string(server.port()), "root",
                                    "s3cret-pw", "www", local_);
    r.knownHostsPath = knownHosts();
    UploadResult result;
    const auto took = Elapsed([&] { result = EnvoyerFichierFtp(r, ShortLimits()); });
    EXPECT_FALSE(result.ok);
    EXPECT_LT(took, kShortBound);
    EXPECT_NE(result.cause.find("did not answer in time"), std::string::npos) << result.cause;
    EXPECT_TRUE(ReadFileOrEmpty(knownHosts()).empty());
}

// Password log-in needs an account with a password; the test makes one when
// it runs as root (as here and in CI).
TEST_F(SftpTest, PasswordLoginStoresTheFileAndThePasswordNeverCrossesTheWire) {
    TempDir area;
    ::chmod(area.path().c_str(), 0755);
    const std::string home = area.file("home");
    TestAccount account(home);
    if (!account.available()) {
        GTEST_SKIP() << account.whyNot();
    }
    SshServerOptions options = Sshd(hostKey_, SshKey{});
    options.startDirectory = home;
    SshTestServer server(options);
    TcpRecorder relay(server.port());
    UploadRequest r = request(server);
    r.host = "sftp://127.0.0.1:" + std::to_string(relay.port());
    r.user = account.name();
    r.password = account.password();
    r.keyFile.clear();
    r.directory = home;
    const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(ReadFileOrEmpty(home + "/IP_Actu.php"), kAddressFile);
    EXPECT_EQ(ModeOf(home + "/IP_Actu.php"), 0644u);
    EXPECT_FALSE(relay.bytes().empty());
    EXPECT_EQ(relay.bytes().find(account.password()), std::string::npos);

    r.password = "wrong-" + account.password();
    const UploadResult wrong = EnvoyerFichierFtp(r, ShortLimits());
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.cause.rfind("Login refused by ", 0), 0u) << wrong.cause;
    EXPECT_NE(wrong.cause.find("Check Login and Password"), std::string::npos) << wrong.cause;
    EXPECT_EQ(wrong.cause.find(account.password()), std::string::npos);
    EXPECT_EQ(relay.bytes().find(account.password()), std::string::npos);
}

// A key with a passphrase: the password setting unlocks it locally and is
// never offered to the server.
TEST_F(SftpTest, KeyPassphraseStaysLocal) {
    const std::string passphrase = "key-passphrase-77";
    const SshKey locked{keys_.file("locked"), keys_.file("locked") + ".pub"};
    ASSERT_TRUE(RunProgram(
        {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-f", locked.privateKey}));
    SshTestServer server(Sshd(hostKey_, locked));
    TcpRecorder relay(server.port());
    UploadRequest r = request(server);
    r.host = "sftp://127.0.0.1:" + std::to_string(relay.port());
    r.keyFile = locked.privateKey;
    r.password = passphrase;
    const UploadResult result = EnvoyerFichierFtp(r, ShortLimits());
    ASSERT_TRUE(result.ok) << result.cause;
    EXPECT_EQ(ReadFileOrEmpty(server.startDirectory() + "/www/IP_Actu.php"), kAddressFile);
    EXPECT_EQ(relay.bytes().find(passphrase), std::string::npos);
}

}  // namespace
