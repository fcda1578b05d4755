// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP upload against a real pyftpdlib server on loopback, in active mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "tests/net/NetTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Uploads a small address file to a local FTP server and judges the result from both ends: what
// the upload call returns, and what the server logged and stored. The fixture prepares the proxy
// variables and the local file before each test. The test then starts a server with chosen
// options, uploads, and compares the command log and the files in the server's home. The log keeps
// growing while a server lives, so tests that reuse one server look at the part that is new. The
// reserved-name test needs no server, since it must fail before any connection.
const std::string kAddressFile = "1.2.3.4\r\n";

// GoogleTest builds a new fixture object for each TEST_F, so a local file rewritten by one test is
// not seen by the next.
class FtpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy in the environment must change nothing: the upload is direct.
        environment_.set("ftp_proxy", "http://127.0.0.1:1");
        // Both variables point at port 1 on loopback, not at the test server, so an upload that
        // obeyed either would miss the server and fail.
        environment_.set("all_proxy", "http://127.0.0.1:1");
        WriteFileBytes(local_.file("IP_Actu.php"), kAddressFile);
    }
    std::string localFile() const { return local_.file("IP_Actu.php"); }

    // The commands without the port numbers of PORT, which change every run.
    static std::vector<std::string> Verbs(const FtpTestServer& server) {
        // In active mode the argument of PORT holds the client's address and data port. "PORT
        // 127,0,0,1,200,10" becomes "PORT", while "CWD www" stays whole because its argument is
        // part of what is tested.
        std::vector<std::string> verbs;
        for (const auto& command : server.commands()) {
            verbs.push_back(command.rfind("PORT ", 0) == 0 ? "PORT" : command);
        }
        return verbs;
    }

    ScopedEnvironment environment_;
    TempDir local_;
};

using Commands = std::vector<std::string>;

TEST_F(FtpTest, GoodUploadStoresTheFileInTheDirectory) {
    FtpTestServer server;
    fs::create_directory(server.home() + "/www");
    ASSERT_TRUE(UploadStored(server.host(), server.user(), server.password(), "www", "IP_Actu.php",
                             localFile()));
    ASSERT_TRUE(server.waitForCommand("QUIT"));
    // Stored under a temporary name, made readable for the web server, then
    // renamed over the published file.
    // Whatever stood under the temporary name goes first; the mode is set
    // before the rename.
    EXPECT_EQ(Verbs(server), (Commands{"USER webuser", "PASS ****", "PWD", "CWD www",
                                       "DELE IP_Actu.php.part", "PORT", "TYPE A",
                                       "STOR IP_Actu.php.part", "SITE CHMOD 644 IP_Actu.php.part",
                                       "RNFR IP_Actu.php.part", "RNTO IP_Actu.php", "QUIT"}));
    // Text mode: the line ends arrive as CR LF and the server keeps its own
    // convention, LF; nothing else lies in the home or the directory.
    EXPECT_EQ(ReadFileOrEmpty(server.home() + "/www/IP_Actu.php"), "1.2.3.4\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(server.home() + "/www"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(server.home()), {}), 1);
}

TEST_F(FtpTest, TextGoesOverTheWireWithOneCrLfPerLine) {
    FtpServerOptions options;
    // Keeps the bytes as they came over the wire. With the server's own conversion, as in the test
    // above, CR LF and LF would look the same on disk.
    options.storeAsReceived = true;
    FtpTestServer server(options);
    struct Row {
        std::string local;
        std::string wire;
    };
    const Row rows[] = {
        {kAddressFile, kAddressFile},         {"1.2.3.4\r\n\r\n", "1.2.3.4\r\n\r\n"},
        {"1.2.3.4\n\r\n", "1.2.3.4\r\n\r\n"}, {"a\rb\r\n", "a\rb\r\n"},
        {"ends in CR\r", "ends in CR\r"},     {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.local));
        // The rows share one server and one remote name, so each upload has to replace the content
        // of the row before; stale text would show up in the comparison.
        WriteFileBytes(localFile(), row.local);
        ASSERT_TRUE(UploadStored(server.host(), server.user(), server.password(), "/",
                                 "IP_Actu.php", localFile()));
        EXPECT_EQ(ReadFileOrEmpty(server.home() + "/IP_Actu.php"), row.wire);
    }
    // Larger than any read buffer, with CR LF pairs across every boundary.
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "line " + std::to_string(i) + "\r\n";
    }
    WriteFileBytes(localFile(), lines);
    ASSERT_TRUE(UploadStored(server.host(), server.user(), server.password(), "/", "IP_Actu.php",
                             localFile()));
    EXPECT_EQ(ReadFileOrEmpty(server.home() + "/IP_Actu.php"), lines);
}

TEST_F(FtpTest, DirectoryIsChangedOnceExactlyAsConfigured) {
    FtpTestServer server;
    // Two levels and a blank in the name: the path must go out as a single CWD, neither split at
    // the slash nor quoted or escaped.
    fs::create_directories(server.home() + "/site/my ip");
    // storedIn is relative to the server's home, and empty means the home itself.
    struct Row {
        std::string directory;
        std::string storedIn;
    };
    const Row rows[] = {
        {"/", ""},
        {"/site/my ip", "/site/my ip"},
        {"site/my ip/", "/site/my ip"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.directory);
        // The last two rows store to the same place, so an old file would satisfy the check below.
        // Removing a file that does not exist is no error here.
        fs::remove(server.home() + row.storedIn + "/IP_Actu.php");
        // Marks where this row starts in the shared log. A late QUIT from the row before may still
        // land behind the mark, but the filter below drops it.
        const size_t before = server.commands().size();
        ASSERT_TRUE(UploadStored(server.host(), server.user(), server.password(), row.directory,
                                 "IP_Actu.php", localFile()));
        EXPECT_TRUE(fs::exists(server.home() + row.storedIn + "/IP_Actu.php"));
        Commands cwds;
        const auto commands = server.commands();
        for (size_t i = before; i < commands.size(); ++i) {
            // MKD is collected too, so an attempt to create the directory would break the
            // comparison with the single expected CWD.
            if (commands[i].rfind("CWD", 0) == 0 || commands[i].rfind("MKD", 0) == 0) {
                cwds.push_back(commands[i]);
            }
        }
        EXPECT_EQ(cwds, Commands{"CWD " + row.directory});
    }
}

TEST_F(FtpTest, ServerSideFailuresAreFalseAndLeaveThePublishedFileWhole) {
    // A store that fails takes its temporary file with it, on a session of its own.
    const Commands removal{"USER webuser", "PASS ****", "PWD", "CWD www", "DELE IP_Actu.php.part"};
    const Commands store{"USER webuser",          "PASS ****", "PWD",    "CWD www",
                         "DELE IP_Actu.php.part", "PORT",      "TYPE A", "STOR IP_Actu.php.part"};
    Commands storeThenRemoval = store;
    storeThenRemoval.insert(storeThenRemoval.end(), removal.begin(), removal.end());
    struct Row {
        const char* name;
        FtpFault fault;
        std::string password;  // empty: the right one
        std::string directory;
        Commands expected;
    };
    const Row rows[] = {
        {"wrong password", FtpFault::None, "wrong", "www", {"USER webuser", "PASS ****"}},
        {"login refused", FtpFault::RefuseLogin, "", "www", {"USER webuser", "PASS ****"}},
        {"missing directory",
         FtpFault::None,
         "",
         "nowhere",
         {"USER webuser", "PASS ****", "PWD", "CWD nowhere"}},
        {"directory refused",
         FtpFault::RefuseCwd,
         "",
         "www",
         {"USER webuser", "PASS ****", "PWD", "CWD www"}},
        {"store answered 552", FtpFault::Stor552, "", "www", storeThenRemoval},
        {"data connection closed early", FtpFault::CloseDataEarly, "", "www", storeThenRemoval},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FtpServerOptions options;
        options.fault = row.fault;
        FtpTestServer server(options);
        fs::create_directory(server.home() + "/www");
        WriteFileBytes(server.home() + "/www/IP_Actu.php", "192.0.2.1\n");
        const std::string password = row.password.empty() ? server.password() : row.password;
        EXPECT_FALSE(UploadStored(server.host(), server.user(), password, row.directory,
                                  "IP_Actu.php", localFile(), ShortLimits()));
        // Whether libcurl still says QUIT on a broken session does not matter.
        Commands sent;
        for (const auto& verb : Verbs(server)) {
            if (verb != "QUIT") {
                sent.push_back(verb);
            }
        }
        EXPECT_EQ(sent, row.expected);
        EXPECT_FALSE(fs::exists(server.home() + "/nowhere"));
        EXPECT_EQ(ReadFileOrEmpty(server.home() + "/www/IP_Actu.php"), "192.0.2.1\n");
        EXPECT_FALSE(fs::exists(server.home() + "/www/IP_Actu.php.part"));
    }
}

// A server that will not rename, or will not change modes, still gets the
// file; the result says what the user should know, and nothing is left over.
TEST_F(FtpTest, RefusedRenameOrModeStillStoresTheFileAndSaysSo) {
    struct Row {
        const char* name;
        FtpFault fault;
        Commands expected;
        std::string notice;  // empty: none
    };
    const Row rows[] = {
        {"rename refused",
         FtpFault::RefuseRename,
         {"USER webuser", "PASS ****", "PWD", "CWD www", "DELE IP_Actu.php.part", "PORT", "TYPE A",
          "STOR IP_Actu.php.part", "SITE CHMOD 644 IP_Actu.php.part", "RNFR IP_Actu.php.part",
          "USER webuser", "PASS ****", "PWD", "CWD www", "PORT", "TYPE A", "STOR IP_Actu.php",
          "SITE CHMOD 644 IP_Actu.php", "DELE IP_Actu.php.part"},
         "the server refused to rename IP_Actu.php.part over IP_Actu.php: 550 Renaming is not "
         "allowed here; so it was written in place"},
        // Renamed, the file would keep the mode the server gave it; written
        // in place, it keeps the one it has.
        {"mode refused",
         FtpFault::RefuseChmod,
         {"USER webuser", "PASS ****", "PWD", "CWD www", "DELE IP_Actu.php.part", "PORT", "TYPE A",
          "STOR IP_Actu.php.part", "SITE CHMOD 644 IP_Actu.php.part", "USER webuser", "PASS ****",
          "PWD", "CWD www", "PORT", "TYPE A", "STOR IP_Actu.php", "SITE CHMOD 644 IP_Actu.php",
          "DELE IP_Actu.php.part"},
         "the server cannot set file modes (SITE CHMOD 644 IP_Actu.php.part): 550 SITE CHMOD is "
         "not allowed here; so IP_Actu.php was written in place, keeping its mode, where a failed "
         "upload can leave it cut short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FtpServerOptions options;
        options.fault = row.fault;
        FtpTestServer server(options);
        fs::create_directory(server.home() + "/www");
        WriteFileBytes(server.home() + "/www/IP_Actu.php", "192.0.2.1\n");
        const UploadResult result = EnvoyerFichierFtp(
            AddressUpload(server.host(), server.user(), server.password(), "www", local_),
            ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        EXPECT_EQ(result.notice.rfind(row.notice, 0), 0u) << result.notice;
        EXPECT_EQ(result.notice.find('\n'), std::string::npos);
        ASSERT_TRUE(server.waitForCommand("QUIT"));
        Commands sent;
        for (const auto& verb : Verbs(server)) {
            if (verb != "QUIT") {
                sent.push_back(verb);
            }
        }
        EXPECT_EQ(sent, row.expected);
        EXPECT_EQ(ReadFileOrEmpty(server.home() + "/www/IP_Actu.php"), "1.2.3.4\n");
        EXPECT_FALSE(fs::exists(server.home() + "/www/IP_Actu.php.part"));
    }
}

// What stands under the temporary name, or a server that cannot make a file
// there or set its mode, does not keep the address from being published: the
// file is whole, a regular file, readable as before, and the result says once
// what was given up, naming the file the server refused.
TEST_F(FtpTest, ATemporaryNameThatCannotServeStillPublishesTheWholeFile) {
    struct Row {
        const char* name;
        FtpFault fault;
        // What stands under IP_Actu.php.part before the upload: "" nothing,
        // "dir" a directory, "link" a symlink to the published file.
        std::string partBefore;
        std::string notice;  // how the notice starts; empty: none
        bool partIsLeft;     // the directory under the name stays
    };
    const Row rows[] = {
        {"locked-down directory: files may be overwritten, not created", FtpFault::NoCreate, "",
         "the server refused to store IP_Actu.php.part: 550 Permission denied; so it was written "
         "in place, where",
         false},
        {"a directory under the temporary name", FtpFault::None, "dir",
         "the server refused to store IP_Actu.php.part: 550 ", true},
        {"a link to the published file under the temporary name", FtpFault::None, "link", "",
         false},
        {"no SITE CHMOD, new files 0600", FtpFault::NoSite, "",
         "the server cannot set file modes (SITE CHMOD 644 IP_Actu.php.part): 500 Unknown SITE "
         "command; so IP_Actu.php was written in place, keeping its mode, where",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FtpServerOptions options;
        options.fault = row.fault;
        FtpTestServer server(options);
        const std::string www = server.home() + "/www";
        fs::create_directory(www);
        WriteFileBytes(www + "/IP_Actu.php", "192.0.2.1\n");
        fs::permissions(www + "/IP_Actu.php", fs::perms(0644));
        if (row.partBefore == "dir") {
            fs::create_directory(www + "/IP_Actu.php.part");
        } else if (row.partBefore == "link") {
            fs::create_symlink("IP_Actu.php", www + "/IP_Actu.php.part");
        }
        const UploadResult result = EnvoyerFichierFtp(
            AddressUpload(server.host(), server.user(), server.password(), "www", local_),
            ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        if (row.notice.empty()) {
            EXPECT_EQ(result.notice, "");
        } else {
            EXPECT_EQ(result.notice.rfind(row.notice, 0), 0u) << result.notice;
            EXPECT_EQ(result.notice.find("; also "), std::string::npos) << result.notice;
        }
        ASSERT_TRUE(server.waitForCommand("QUIT"));
        EXPECT_EQ(fs::symlink_status(www + "/IP_Actu.php").type(), fs::file_type::regular);
        EXPECT_EQ(ReadFileOrEmpty(www + "/IP_Actu.php"), "1.2.3.4\n");
        EXPECT_EQ(fs::status(www + "/IP_Actu.php").permissions(), fs::perms(0644));
        EXPECT_EQ(fs::is_directory(www + "/IP_Actu.php.part"), row.partIsLeft);
        if (!row.partIsLeft) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(www + "/IP_Actu.php.part")));
        }
        // One session when the temporary name serves; one more to store in
        // place when it cannot.
        const auto commands = server.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER webuser"),
                  row.notice.empty() ? 1 : 2);
    }
}

// Every cause names the file the server refused: the temporary one, or the
// published one after the temporary one was refused.
TEST_F(FtpTest, ARefusedStoreNamesTheFileTheServerRefused) {
    struct Row {
        const char* name;
        FtpFault fault;
        std::string cause;
    };
    const Row rows[] = {
        {"no room", FtpFault::Stor552,
         "the server refused to store IP_Actu.php.part in www: 552 Requested file action "
         "aborted: exceeded storage allocation"},
        // Nothing to overwrite in a directory where nothing may be made.
        {"locked-down directory without the file", FtpFault::NoCreate,
         "the server refused to store IP_Actu.php in www: 550 Permission denied (after the "
         "server refused to store IP_Actu.php.part: 550 Permission denied)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FtpServerOptions options;
        options.fault = row.fault;
        FtpTestServer server(options);
        fs::create_directory(server.home() + "/www");
        const UploadResult result = EnvoyerFichierFtp(
            AddressUpload(server.host(), server.user(), server.password(), "www", local_),
            ShortLimits());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.cause, row.cause);
        EXPECT_EQ(std::distance(fs::directory_iterator(server.home() + "/www"), {}), 0);
    }
}

// The log-in check tells of a server that cannot set modes, whose uploads are
// written in place, where its code says so for sure; it changes nothing there.
TEST_F(FtpTest, LoginCheckTellsOfAServerWithoutModeChanges) {
    struct Row {
        const char* name;
        FtpFault fault;
        std::string notice;
    };
    const Row rows[] = {
        {"SITE CHMOD offered", FtpFault::None, ""},
        // 550 may be the probed name's own refusal: nothing sure to say.
        {"SITE CHMOD refused with 550", FtpFault::RefuseChmod, ""},
        {"no SITE command", FtpFault::NoSite,
         "the server cannot set file modes (SITE CHMOD: 500 Unknown SITE command), so uploads "
         "are written in place, keeping the mode of the file there, where a failed upload can "
         "leave it cut short"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FtpServerOptions options;
        options.fault = row.fault;
        FtpTestServer server(options);
        fs::create_directory(server.home() + "/www");
        const UploadResult result = CheckLogin(
            AddressUpload(server.host(), server.user(), server.password(), "www", local_),
            ShortLimits());
        ASSERT_TRUE(result.ok) << result.cause;
        EXPECT_EQ(result.notice, row.notice);
        ASSERT_TRUE(server.waitForCommand("QUIT"));
        EXPECT_EQ(std::distance(fs::directory_iterator(server.home() + "/www"), {}), 0);
    }
}

TEST_F(FtpTest, SilentServerFailsWithinBounds) {
    FtpServerOptions options;
    options.fault = FtpFault::Silent;
    FtpTestServer server(options);
    // Starts as true, so the check below passes only if the upload really returned and reported
    // failure.
    bool stored = true;
    auto took = Elapsed([&] {
        stored = UploadStored(server.host(), server.user(), server.password(), "/", "IP_Actu.php",
                              localFile(), ShortLimits());
    });
    EXPECT_FALSE(stored);
    EXPECT_LT(took, kShortBound);
}

TEST_F(FtpTest, BadInputIsRefusedBeforeAnythingIsSent) {
    FtpTestServer server;
    fs::create_directory(server.home() + "/www");
    const std::string host = server.host();
    const std::string user = server.user();
    const std::string password = server.password();
    struct Row {
        const char* name;
        std::string host, user, password, directory, remoteName, localPath;
    };
    // The length is given because construction from a plain literal would stop at the NUL and
    // leave "x". The count is 1 for x, 1 for the NUL and 16 for the rest.
    const std::string nul("x\0DELE IP_Actu.php", 18);
    const std::string local = localFile();
    // A line break inside a value would end the FTP command and start another one, such as DELE.
    // The hosts with a path or a user name still contain the running server's address, so a value
    // that slipped through could reach it and show in the log.
    const Row rows[] = {
        {"CR LF in host", host + "\r\nDELE x", user, password, "www", "IP_Actu.php", local},
        {"LF in user", host, user + "\nDELE x", password, "www", "IP_Actu.php", local},
        {"CR in password", host, user, password + "\rDELE x", "www", "IP_Actu.php", local},
        {"CR LF in directory", host, user, password, "www\r\nRMD www", "IP_Actu.php", local},
        {"LF in remote name", host, user, password, "www", "IP_Actu.php\nDELE x", local},
        {"NUL in password", host, user, nul, "www", "IP_Actu.php", local},
        {"NUL in directory", host, user, password, nul, "IP_Actu.php", local},
        {"empty host", "", user, password, "www", "IP_Actu.php", local},
        {"empty directory", host, user, password, "", "IP_Actu.php", local},
        {"empty remote name", host, user, password, "www", "", local},
        {"host with a path", host + "/www", user, password, "www", "IP_Actu.php", local},
        {"host with a user", "evil@" + host, user, password, "www", "IP_Actu.php", local},
        {"missing local file", host, user, password, "www", "IP_Actu.php", local + ".missing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(UploadStored(row.host, row.user, row.password, row.directory, row.remoteName,
                                  row.localPath, ShortLimits()));
    }
    // One server stands behind all the rows, so a single command from any of them, even USER,
    // fails the test here.
    EXPECT_TRUE(server.commands().empty());
    EXPECT_FALSE(fs::exists(server.home() + "/www/IP_Actu.php"));
}

TEST_F(FtpTest, ReservedNamesFailAtOnce) {
    // The top-level domain invalid is reserved and never resolves. The rows cover upper case, the
    // trailing dot of a fully qualified name, and the bare label with a port.
    for (const char* host : {"ftp.example.invalid", "FTP.EXAMPLE.INVALID.", "invalid:2121"}) {
        SCOPED_TRACE(host);
        bool stored = true;
        auto took = Elapsed([&] {
            stored = UploadStored(host, "user", "password", "/", "IP_Actu.php", localFile());
        });
        EXPECT_FALSE(stored);
        // No look-up, no connection: far below any network time-out.
        EXPECT_LT(took, std::chrono::milliseconds(500));
    }
}

}  // namespace
