// SPDX-License-Identifier: GPL-3.0-or-later
// The upload against the FTP servers that shared hosts run (vsftpd, Pure-FTPd,
// ProFTPD with mod_tls), each started on loopback as a host would run it. They
// need root (the servers switch to a real account); without it, or without the
// unpacked servers (scripts/ftp-servers.sh), the cases skip and say why.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "fixtures/SecureServers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "tests/net/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

// What the site published before; every failure must leave it whole.
const std::string kOld = "192.0.2.1\n";

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Bounds a real server on loopback keeps easily, and a failing data
// connection reaches soon.
TransferLimits ServerLimits() {
    return Limits(3000, 3, 10000);
}

const RealFtp kServers[] = {RealFtp::Vsftpd, RealFtp::PureFtpd, RealFtp::Proftpd};

class RealFtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        environment_.clearProxies();
        // The servers reach the account's home through this directory.
        ::chmod(area_.path().c_str(), 0755);
        WriteFileBytes(local_.file("IP_Actu.php"), "1.2.3.4\r\n");
    }

    RealFtpOptions options(RealFtp server, FtpTls tls = FtpTls::None) const {
        RealFtpOptions o;
        o.server = server;
        o.tls = tls;
        o.certificate = certificate_;
        // vsftpd's own default: without a mode change the file is the
        // owner's alone.
        o.umask = "077";
        return o;
    }
    UploadRequest request(const RealFtpServer& server, const std::string& directory,
                          std::optional<bool> passive) const {
        UploadRequest r =
            AddressUpload(server.url(), account_.name(), account_.password(), directory, local_);
        r.caFile = certificate_.certificate;
        r.passive = passive;
        return r;
    }
    // The site's directory with the address published before in it.
    std::string site(const std::string& below = "www") const {
        const std::string dir = account_.makeDirectory(below);
        publishOld(dir);
        return dir;
    }
    // The address published before, in the account's own file as an earlier
    // upload left it.
    void publishOld(const std::string& dir) const {
        const std::string path = dir + "/IP_Actu.php";
        WriteFileBytes(path, kOld);
        ASSERT_EQ(::chown(path.c_str(), account_.uid(), account_.gid()), 0);
    }

    ScopedEnvironment environment_;
    TempDir area_;
    TempDir local_;
    TempDir keys_;
    TlsCertificate certificate_ = MakeCertificate(keys_, "server", "IP:127.0.0.1");
    TestAccount account_{area_.file("home"), "quorvel-ftp-" + std::to_string(::getpid())};
};

// The address as the server stores a type A upload: with its CR LF, or with
// the server's own line end (both are text mode as FTP defines it).
bool HoldsTheNewAddress(const std::string& path) {
    const std::string stored = ReadFileOrEmpty(path);
    return stored == "1.2.3.4\r\n" || stored == "1.2.3.4\n";
}

// Every server, kind and data connection mode: the check says what the upload
// will do, a stored file replaces the published one whole and readable for
// the web server (the servers store with umask 077), and a failed upload
// leaves the published file as it was and no temporary file behind.
TEST_F(RealFtpTest, EveryServerKindAndModeAgreesWithItsCheckAndKeepsThePublishedFile) {
    std::string matrix;
    for (RealFtp kind : kServers) {
        for (FtpTls tls : {FtpTls::None, FtpTls::Explicit, FtpTls::Implicit}) {
            RealFtpServer server(account_, options(kind, tls));
            const std::string name = std::string(RealFtpName(kind)) + " " +
                                     (tls == FtpTls::None       ? "ftp://"
                                      : tls == FtpTls::Explicit ? "ftpes://"
                                                                : "ftps://");
            if (!server.available()) {
                if (!account_.available() || server.whyNot().find("unpacks") != std::string::npos) {
                    GTEST_SKIP() << server.whyNot();
                }
                matrix += name + " : " + server.whyNot() + "\n";
                continue;
            }
            const std::string www = site();
            for (bool passive : {false, true}) {
                SCOPED_TRACE(name + (passive ? " passive" : " active"));
                publishOld(www);
                const ino_t before = StatOf(www + "/IP_Actu.php").st_ino;
                const UploadRequest r = request(server, "www", passive);
                const UploadResult check = CheckLogin(r, ServerLimits());
                const UploadResult upload = EnvoyerFichierFtp(r, ServerLimits());
                matrix += name + (passive ? " passive" : " active ") + " : " +
                          (upload.ok ? "stored" : "fails: " + upload.cause) + "\n";
                EXPECT_EQ(check.ok, upload.ok)
                    << "check: " << check.cause << "\nupload: " << upload.cause << "\n"
                    << server.log();
                EXPECT_FALSE(fs::exists(www + "/IP_Actu.php.part"));
                EXPECT_EQ(upload.cause.find(".;"), std::string::npos) << upload.cause;
                if (upload.ok) {
                    EXPECT_TRUE(HoldsTheNewAddress(www + "/IP_Actu.php"));
                    EXPECT_EQ(StatOf(www + "/IP_Actu.php").st_mode & 07777, 0644u);
                    // Renamed over it: another file, not the old one rewritten.
                    EXPECT_NE(StatOf(www + "/IP_Actu.php").st_ino, before);
                    EXPECT_TRUE(upload.notice.empty()) << upload.notice;
                    EXPECT_TRUE(check.notice.empty()) << check.notice;
                } else {
                    EXPECT_EQ(ReadFileOrEmpty(www + "/IP_Actu.php"), kOld);
                    EXPECT_NE(check.cause.find("data connection"), std::string::npos)
                        << check.cause;
                    if (!passive) {
                        for (const std::string* cause : {&check.cause, &upload.cause}) {
                            EXPECT_NE(cause->find("set FTP data connection to passive"),
                                      std::string::npos)
                                << *cause;
                        }
                    }
                }
            }
        }
    }
    std::cout << matrix;
}

// A server that refuses the rename gets the file written in place, and the
// result says so once, with the server's reply.
TEST_F(RealFtpTest, ARefusedRenameWritesInPlaceAndSaysSo) {
    for (RealFtp kind : kServers) {
        SCOPED_TRACE(RealFtpName(kind));
        RealFtpOptions refusing = options(kind);
        refusing.noRename = true;
        RealFtpServer server(account_, refusing);
        if (!server.available()) {
            GTEST_SKIP() << server.whyNot();
        }
        const std::string www = site();
        const ino_t before = StatOf(www + "/IP_Actu.php").st_ino;
        const UploadResult result = EnvoyerFichierFtp(request(server, "www", true), ServerLimits());
        ASSERT_TRUE(result.ok) << result.cause << "\n" << server.log();
        EXPECT_EQ(result.notice.rfind(
                      "the server refused to rename IP_Actu.php.part over IP_Actu.php: 5", 0),
                  0u)
            << result.notice;
        EXPECT_NE(result.notice.find("written in place"), std::string::npos) << result.notice;
        EXPECT_TRUE(HoldsTheNewAddress(www + "/IP_Actu.php"));
        EXPECT_EQ(StatOf(www + "/IP_Actu.php").st_ino, before);
        EXPECT_EQ(StatOf(www + "/IP_Actu.php").st_mode & 07777, 0644u);
        EXPECT_FALSE(fs::exists(www + "/IP_Actu.php.part"));
    }
}

// What stands under the temporary name, a directory where files may be
// overwritten but not made, or a server that cannot set modes (umask 077
// each) never leaves the site without its whole file, readable for the web
// server as before (0644), a regular file; the result names what was given
// up. The log-in check tells of a server that knows no SITE CHMOD.
TEST_F(RealFtpTest, ATemporaryNameThatCannotServeStillPublishesTheWholeReadableFile) {
    enum class Case { LockedDown, PartDirectory, PartLink, NoChmod };
    struct Row {
        const char* name;
        Case what;
        std::string notice;  // how the notice starts; empty: none
    };
    const Row rows[] = {
        {"files may be overwritten, not made", Case::LockedDown,
         "the server refused to store IP_Actu.php.part: 5"},
        {"a directory under the temporary name", Case::PartDirectory,
         "the server refused to store IP_Actu.php.part: 5"},
        {"a link to the published file under the temporary name", Case::PartLink, ""},
        {"no SITE CHMOD", Case::NoChmod,
         "the server cannot set file modes (SITE CHMOD 644 IP_Actu.php.part): 5"},
    };
    for (RealFtp kind : kServers) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(RealFtpName(kind)) + ": " + row.name);
            if (row.what == Case::NoChmod && kind == RealFtp::PureFtpd) {
                continue;  // it has no switch to turn SITE CHMOD off
            }
            RealFtpOptions o = options(kind);
            o.noChmod = row.what == Case::NoChmod;
            RealFtpServer server(account_, o);
            if (!server.available()) {
                GTEST_SKIP() << server.whyNot();
            }
            const std::string www = site();
            ASSERT_EQ(::chmod((www + "/IP_Actu.php").c_str(), 0644), 0);
            const std::string part = www + "/IP_Actu.php.part";
            if (row.what == Case::PartDirectory) {
                account_.makeDirectory("www/IP_Actu.php.part");
            } else if (row.what == Case::PartLink) {
                fs::create_symlink("IP_Actu.php", part);
                ASSERT_EQ(::lchown(part.c_str(), account_.uid(), account_.gid()), 0);
            } else if (row.what == Case::LockedDown) {
                // The account's file in a directory it may not write.
                ASSERT_EQ(::chown(www.c_str(), 0, 0), 0);
                ASSERT_EQ(::chmod(www.c_str(), 0755), 0);
            }
            const UploadRequest r = request(server, "www", true);
            const UploadResult check = CheckLogin(r, ServerLimits());
            ASSERT_TRUE(check.ok) << check.cause;
            if (row.what == Case::NoChmod && kind == RealFtp::Vsftpd) {
                // vsftpd answers 500 Unknown SITE command: known for sure.
                EXPECT_EQ(
                    check.notice.rfind("the server cannot set file modes (SITE CHMOD: 500", 0), 0u)
                    << check.notice;
            } else if (row.what != Case::NoChmod) {
                EXPECT_EQ(check.notice, "");
            }
            const UploadResult result = EnvoyerFichierFtp(r, ServerLimits());
            ASSERT_TRUE(result.ok) << result.cause << "\n" << server.log();
            if (row.notice.empty()) {
                EXPECT_EQ(result.notice, "");
            } else {
                EXPECT_EQ(result.notice.rfind(row.notice, 0), 0u) << result.notice;
                EXPECT_NE(result.notice.find("written in place"), std::string::npos)
                    << result.notice;
            }
            EXPECT_EQ(fs::symlink_status(www + "/IP_Actu.php").type(), fs::file_type::regular);
            EXPECT_TRUE(HoldsTheNewAddress(www + "/IP_Actu.php"));
            EXPECT_EQ(StatOf(www + "/IP_Actu.php").st_mode & 07777, 0644u);
            EXPECT_EQ(fs::is_directory(part), row.what == Case::PartDirectory);
            if (row.what != Case::PartDirectory) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(part)));
            }
            ASSERT_EQ(::chown(www.c_str(), account_.uid(), account_.gid()), 0);
            fs::remove_all(www);
        }
    }
}

// A link that drops mid-transfer leaves the published file whole, and the
// temporary file goes with the next session the server allows.
TEST_F(RealFtpTest, ALinkDroppedMidTransferLeavesThePublishedFileWhole) {
    // Taken slowly, so that the store is still running when the link drops.
    std::string lines;
    for (int i = 0; i < 100000; ++i) {
        lines += "1.2.3.4\r\n";
    }
    WriteFileBytes(local_.file("IP_Actu.php"), lines);
    for (RealFtp kind : kServers) {
        SCOPED_TRACE(RealFtpName(kind));
        RealFtpOptions slow = options(kind);
        slow.slow = true;
        RealFtpServer server(account_, slow);
        if (!server.available()) {
            GTEST_SKIP() << server.whyNot();
        }
        const std::string www = site();
        std::atomic<bool> dropped{false};
        std::thread cutter([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                std::error_code error;
                if (fs::file_size(www + "/IP_Actu.php.part", error) > 50000 && !error) {
                    server.dropSessions();
                    dropped = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const UploadResult result = EnvoyerFichierFtp(request(server, "www", true), ServerLimits());
        cutter.join();
        ASSERT_TRUE(dropped) << "the store ended before the link could be dropped";
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.cause.empty());
        EXPECT_EQ(ReadFileOrEmpty(www + "/IP_Actu.php"), kOld);
        EXPECT_FALSE(fs::exists(www + "/IP_Actu.php.part")) << server.log();
    }
}

// The directory as written, relative or absolute, with the account locked in
// its home or not.
TEST_F(RealFtpTest, DirectoriesRelativeAndAbsoluteChrootedOrNot) {
    for (RealFtp kind : kServers) {
        for (bool chroot : {false, true}) {
            RealFtpOptions o = options(kind);
            o.chroot = chroot;
            RealFtpServer server(account_, o);
            if (!server.available()) {
                GTEST_SKIP() << server.whyNot();
            }
            const std::string www = site("site/www");
            for (const std::string& directory :
                 {std::string("site/www"),
                  chroot ? std::string("/site/www") : account_.home() + "/site/www"}) {
                SCOPED_TRACE(std::string(RealFtpName(kind)) + (chroot ? " chrooted " : " ") +
                             directory);
                publishOld(www);
                const UploadResult result =
                    EnvoyerFichierFtp(request(server, directory, true), ServerLimits());
                ASSERT_TRUE(result.ok) << result.cause;
                EXPECT_TRUE(HoldsTheNewAddress(www + "/IP_Actu.php"));
                EXPECT_FALSE(fs::exists(www + "/IP_Actu.php.part"));
            }
        }
    }
}

// Causes that point the right way: plain FTP to a server that takes no
// log-in without TLS names ftpes:// with the server's reply; explicit TLS on
// an implicit-TLS port, where the server waits silently for the handshake,
// names ftps://.
TEST_F(RealFtpTest, AWrongKindOfTlsIsNamedWithItsCure) {
    for (RealFtp kind : kServers) {
        SCOPED_TRACE(RealFtpName(kind));
        RealFtpServer strict(account_, options(kind, FtpTls::Explicit));
        if (!strict.available()) {
            GTEST_SKIP() << strict.whyNot();
        }
        site();
        UploadRequest plain = request(strict, "www", true);
        plain.host = "127.0.0.1:" + std::to_string(strict.port());
        for (auto* job : {&EnvoyerFichierFtp, &CheckLogin}) {
            const UploadResult result = job(plain, ServerLimits());
            EXPECT_FALSE(result.ok);
            EXPECT_NE(result.cause.find("takes no log-in without TLS: "), std::string::npos)
                << result.cause;
            EXPECT_NE(result.cause.find("; write ftpes:// before the name in the FTP host"),
                      std::string::npos)
                << result.cause;
            EXPECT_EQ(result.cause.find("Login and Password"), std::string::npos) << result.cause;
        }

        RealFtpServer implicit(account_, options(kind, FtpTls::Implicit));
        if (!implicit.available()) {
            continue;  // Pure-FTPd has no implicit TLS
        }
        UploadRequest explicitTls = request(implicit, "www", true);
        explicitTls.host = "ftpes://127.0.0.1:" + std::to_string(implicit.port());
        UploadResult result;
        const auto took = Elapsed([&] { result = EnvoyerFichierFtp(explicitTls, ShortLimits()); });
        EXPECT_FALSE(result.ok);
        EXPECT_LT(took, kShortBound);
        EXPECT_NE(result.cause.find("it may want implicit TLS: write ftps:// before the name"),
                  std::string::npos)
            << result.cause;
    }
}

}  // namespace
