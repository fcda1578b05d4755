// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP password in a real keyring (gnome-keyring-daemon on a private session
// bus): stored from standard input, used by every mode, forgotten; a locked
// keyring and one that is absent or silent fail the upload with a cause, never
// with an empty password sent; and no file the program wrote holds the password.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/KeyringSession.h"
#include "fixtures/ProgramProcess.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kBound = 40s;  // far above any run here; only a hang reaches it
const std::string kAddress = "203.0.113.7";
// Found nowhere else, so a scan of the files finds only a leak.
const std::string kPassword = "kr-Only-7f3q";

FtpServerOptions Account() {
    return FtpServerOptions{.user = "webuser", .password = kPassword};
}

// A settings file of today with one comment and a [Settings] section after
// [FTP], so that a rewrite that moves or loses bytes shows.
std::string FileSettings(const std::string& url, const FtpTestServer& ftp,
                         const std::string& passwordLine) {
    return "; my upload\r\n[HTTP]\r\nRemote file=" + url +
           "\r\n[FTP]\r\nDomain Name=" + ftp.host() + "\r\nLogin=" + ftp.user() + "\r\n" +
           passwordLine + "FTP directory=/\r\n[Settings]\r\nTTimer= 10\r\nSave Log=Vrai\r\n";
}

std::string InKeyring(const std::string& url, const FtpTestServer& ftp) {
    return "; my upload\r\n[HTTP]\r\nRemote file=" + url +
           "\r\n[FTP]\r\nDomain Name=" + ftp.host() + "\r\nLogin=" + ftp.user() +
           "\r\nFTP directory=/\r\nKeyring=Vrai\r\n[Settings]\r\nTTimer= 10\r\nSave Log=Vrai\r\n";
}

int Count(const std::vector<std::string>& commands, const std::string& prefix) {
    int n = 0;
    for (const std::string& c : commands) {
        n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Every file under the program's directory and its home (settings, log,
// address file, known hosts, its standard output and error) that holds text.
std::vector<std::string> FilesHolding(const ProgramProcess& program, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& root : {program.directory(), program.home()}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().filename() != "quorvel" &&
                ReadFileOrEmpty(entry.path()).find(text) != std::string::npos) {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

class KeyringTest : public ::testing::Test {
  protected:
    HttpTestServer page;
    FtpTestServer ftp{Account()};
    ProgramProcess program;
    void SetUp() override { page.setRootBody(kAddress); }
    std::string config() const { return program.file("quorvel.cfg"); }

    int Run(const std::vector<std::string>& arguments, const KeyringSession& keyring) {
        return program.run(arguments, kBound, {keyring.busEnvironment()});
    }
    void TearDown() override {
        EXPECT_EQ(FilesHolding(program, kPassword), std::vector<std::string>{})
            << "the password was written to a file";
    }
};

TEST_F(KeyringTest, StoredFromAPipeThenUsedByEveryModeThenForgotten) {
    KeyringSession keyring;
    WriteFileBytes(config(), FileSettings(page.url("/"), ftp, "Password=\r\n"));
    ASSERT_EQ(::chmod(config().c_str(), 0640), 0);

    program.setStandardInput(kPassword + "\n");
    ASSERT_EQ(Run({"--store-password"}, keyring), 0) << program.output();
    EXPECT_EQ(ReadFileOrEmpty(config()), InKeyring(page.url("/"), ftp))
        << "Password gone, Keyring=Vrai, every other byte kept";
    struct stat info {};
    ASSERT_EQ(::stat(config().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the file keeps its mode";
    const std::string items = keyring.items();
    EXPECT_NE(items.find("\"default\": true"), std::string::npos) << items;
    EXPECT_NE(items.find("\"label\": \"Quorvel: webuser@" + ftp.host() + "\""), std::string::npos)
        << items;
    EXPECT_NE(items.find("\"server\": \"" + ftp.host() + "\""), std::string::npos) << items;
    EXPECT_NE(items.find("\"login\": \"webuser\""), std::string::npos) << items;
    EXPECT_NE(items.find("\"secret\": \"" + kPassword + "\""), std::string::npos) << items;

    EXPECT_EQ(Run({"--check"}, keyring), 0) << program.output();
    EXPECT_EQ(Run({"--once"}, keyring), 0) << program.output();
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 1);
    EXPECT_EQ(ReadFileOrEmpty(ftp.home() + "/IP_Actu.php"), kAddress + "\n");

    // The service and the desktop: a changed address goes out with it too.
    page.setRootBody("198.51.100.4");
    program.start({"--headless"}, {keyring.busEnvironment()});
    EXPECT_TRUE(program.awaitError("Transfert OK - ", kBound)) << program.output();
    EXPECT_EQ(program.stop(SIGTERM, kBound), 0);
    page.setRootBody("198.51.100.5");
    WriteFileBytes(config(), ReadFileOrEmpty(config()) + "Start Auto=Vrai\r\n");
    program.start({}, {keyring.busEnvironment(), ProgramProcess::kOffscreen});
    EXPECT_TRUE(AwaitCondition(
        [&] { return ReadFileOrEmpty(ftp.home() + "/IP_Actu.php") == "198.51.100.5\n"; }, kBound))
        << program.output();
    EXPECT_EQ(program.stop(SIGTERM, kBound), 0);
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 3) << "once, the service, the desktop";

    EXPECT_EQ(Run({"--forget-password"}, keyring), 0) << program.output();
    EXPECT_EQ(keyring.items(), "[]");
    const std::size_t before = ftp.commands().size();
    page.setRootBody("198.51.100.6");
    EXPECT_EQ(Run({"--once"}, keyring), 2) << program.output();
    EXPECT_NE(program.standardError().find("the keyring holds no FTP password for webuser@"),
              std::string::npos)
        << program.standardError();
    EXPECT_NE(program.standardError().find("--store-password"), std::string::npos);
    EXPECT_EQ(ftp.commands().size(), before) << "nothing was sent in its place";
}

// The secrets of the DNS kinds, each under the server and login its target's
// look-up asks: [Dyndns2]'s Server and Login, "dns:" and [DNS update]'s Server
// with its Key name. Each file line goes once the keyring holds it.
const std::string kKeySecret = "c2VjcmV0LWtleS1vbmx5LTkz";  // found nowhere else either
std::string WithDnsKinds(const std::string& dyndns2Password, const std::string& keySecret) {
    return "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[Dyndns2]\r\n"
           "Server=https://dyn.example.net\r\nHostname=home.example.org\r\nLogin=me\r\n" +
           dyndns2Password +
           "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\n"
           "Key name=home-key\r\n" +
           keySecret + "; kept\r\n";
}

TEST_F(KeyringTest, TheDyndns2PasswordAndTheKeySecretGoUnderTheirTargetsNames) {
    KeyringSession keyring;
    WriteFileBytes(config(), WithDnsKinds("Password=\r\n", "Key secret=\r\n"));

    program.setStandardInput(kPassword + "\n");
    ASSERT_EQ(Run({"--store-password", "dyndns2"}, keyring), 0) << program.output();
    EXPECT_EQ(program.standardOutput(),
              "The dyndns2 password for me@https://dyn.example.net is "
              "in the keyring; " +
                  config() + " no longer holds it.\n");
    program.setStandardInput(kKeySecret + "\n");
    ASSERT_EQ(Run({"--store-password", "dns-update"}, keyring), 0) << program.output();
    EXPECT_EQ(ReadFileOrEmpty(config()),
              "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[Dyndns2]\r\n"
              "Server=https://dyn.example.net\r\nHostname=home.example.org\r\nLogin=me\r\n"
              "Keyring=Vrai\r\n[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\n"
              "Name=home.example.org\r\nKey name=home-key\r\n; kept\r\nKeyring=Vrai\r\n");
    const std::string items = keyring.items();
    for (const std::string& part :
         {std::string("\"label\": \"Quorvel: me@https://dyn.example.net\""),
          std::string("\"server\": \"https://dyn.example.net\""), std::string("\"login\": \"me\""),
          "\"secret\": \"" + kPassword + "\"",
          std::string("\"label\": \"Quorvel: home-key@dns:192.0.2.53\""),
          std::string("\"server\": \"dns:192.0.2.53\""), std::string("\"login\": \"home-key\""),
          "\"secret\": \"" + kKeySecret + "\""}) {
        EXPECT_NE(items.find(part), std::string::npos) << part << "\n" << items;
    }

    ASSERT_EQ(Run({"--forget-password", "dyndns2"}, keyring), 0) << program.output();
    EXPECT_EQ(keyring.items().find(kPassword), std::string::npos);
    EXPECT_NE(keyring.items().find(kKeySecret), std::string::npos) << "the other one stays";
    ASSERT_EQ(Run({"--forget-password", "dns-update"}, keyring), 0) << program.output();
    EXPECT_EQ(keyring.items(), "[]");
    EXPECT_EQ(Run({"--forget-password", "dns-update"}, keyring), 0) << program.output();
    EXPECT_EQ(program.standardOutput(),
              "The keyring held no key secret for home-key@dns:192.0.2.53; nothing removed.\n");
    EXPECT_EQ(FilesHolding(program, kKeySecret), std::vector<std::string>{});
}

TEST_F(KeyringTest, AKeySecretThatIsNotBase64IsRefusedAndNotShown) {
    KeyringSession keyring;
    const std::string settings = WithDnsKinds("", "");
    WriteFileBytes(config(), settings);
    for (const std::string& input : {std::string("zq-Secret?x\n"), std::string("c2Vj cmV0\n"),
                                     std::string("c2VjcmV0LWtleQ")}) {
        program.setStandardInput(input);
        EXPECT_EQ(Run({"--store-password", "dns-update"}, keyring), 2) << program.output();
        EXPECT_NE(program.standardError().find("not base64"), std::string::npos)
            << program.standardError();
        EXPECT_EQ(program.output().find(input.substr(0, 6)), std::string::npos) << program.output();
        EXPECT_EQ(keyring.items(), "[]");
    }
    // Settings that name no server and key: nothing is read or stored.
    WriteFileBytes(config(), "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n");
    program.setStandardInput(kKeySecret + "\n");
    EXPECT_EQ(Run({"--store-password", "dns-update"}, keyring), 3) << program.output();
    EXPECT_EQ(keyring.items(), "[]");
    EXPECT_EQ(ReadFileOrEmpty(config()), "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n");
}

// Where no prompt can appear the cause says to unlock it; the desktop asks
// through the keyring's prompt (none can show here, so it is refused). The
// upload stays pending either way.
TEST_F(KeyringTest, ALockedKeyringFailsTheUploadWithItsCauseAndTheUploadStaysPending) {
    KeyringSession keyring;
    keyring.store(ftp.host(), ftp.user(), kPassword);
    keyring.lock();
    WriteFileBytes(config(), InKeyring(page.url("/"), ftp));

    EXPECT_EQ(Run({"--once"}, keyring), 2) << program.output();
    EXPECT_NE(program.standardError().find("the keyring that holds the FTP password is locked"),
              std::string::npos)
        << program.standardError();
    EXPECT_EQ(Run({"--check"}, keyring), 1) << program.output();
    EXPECT_NE(program.standardOutput().find("FAILED - the keyring that holds the FTP password is"),
              std::string::npos)
        << program.standardOutput();
    program.setStandardInput(kPassword);
    EXPECT_EQ(Run({"--store-password"}, keyring), 1) << program.output();
    EXPECT_NE(program.standardError().find("stayed locked"), std::string::npos)
        << program.standardError();
    EXPECT_EQ(ReadFileOrEmpty(config()), InKeyring(page.url("/"), ftp)) << "left as it was";
    EXPECT_EQ(Run({"--forget-password"}, keyring), 1) << program.output();
    EXPECT_NE(program.standardError().find("stayed locked"), std::string::npos)
        << program.standardError();

    WriteFileBytes(config(), InKeyring(page.url("/"), ftp) + "Start Auto=Vrai\r\n");
    program.start({}, {keyring.busEnvironment(), ProgramProcess::kOffscreen});
    EXPECT_TRUE(program.awaitError("stayed locked (its unlock was refused", kBound))
        << program.output();
    program.stop(SIGTERM, kBound);
    EXPECT_EQ(ftp.commands(), std::vector<std::string>{}) << "no log-in without the password";

    // With the password back in the file, the pending upload goes out although
    // the address has not changed since.
    WriteFileBytes(config(), FileSettings(page.url("/"), ftp, "Password=" + kPassword + "\r\n"));
    EXPECT_EQ(Run({"--once"}, keyring), 0) << program.output();
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 1);
    WriteFileBytes(config(), InKeyring(page.url("/"), ftp));  // the scan below: no password left
}

TEST_F(KeyringTest, WithoutAKeyringEveryCommandSaysSoAndNothingIsSent) {
    struct Row {
        const char* name;
        KeyringSession::Kind kind;
        bool busGone;  // the bus address leads nowhere
        const char* cause;
    };
    const Row rows[] = {
        {"bus without a keyring", KeyringSession::Kind::BusOnly, false,
         "no keyring (Secret Service) answers on the session bus"},
        {"no session bus", KeyringSession::Kind::BusOnly, true, "no keyring (Secret Service)"},
        {"a keyring that never answers", KeyringSession::Kind::Silent, false,
         "the keyring did not answer in time"},
        // It answers, so "start the desktop's keyring" would mislead.
        {"a keyring without a default collection", KeyringSession::Kind::NoDefault, false,
         "the keyring answers but has no default keyring to keep the password in; create a "
         "default keyring"},
    };
    for (const Row& row : rows) {
        KeyringSession keyring(row.kind);
        const std::string bus =
            row.busGone ? "DBUS_SESSION_BUS_ADDRESS=unix:path=" + program.home() + "/no-bus"
                        : keyring.busEnvironment();
        WriteFileBytes(config(), InKeyring(page.url("/"), ftp));
        EXPECT_EQ(program.run({"--once"}, kBound, {bus}), 2) << row.name << program.output();
        EXPECT_NE(program.standardError().find(row.cause), std::string::npos)
            << row.name << "\n"
            << program.standardError();
        program.setStandardInput(kPassword + "\n");
        EXPECT_EQ(program.run({"--store-password"}, kBound, {bus}), 1) << row.name;
        EXPECT_NE(program.standardError().find(row.cause), std::string::npos)
            << row.name << "\n"
            << program.standardError();
        EXPECT_EQ(ReadFileOrEmpty(config()), InKeyring(page.url("/"), ftp)) << row.name;
        EXPECT_EQ(ftp.commands(), std::vector<std::string>{}) << row.name;
    }
}

// A name the keyring cannot hold is named as the settings window shows it.
TEST_F(KeyringTest, ANameThatIsNotUtf8IsRefusedInTheWordsOnScreen) {
    KeyringSession keyring;
    std::string settings = InKeyring(page.url("/"), ftp);
    const std::string login = "Login=" + ftp.user();
    settings.replace(settings.find(login), login.size(), "Login=caf\xE9");  // Latin-1
    WriteFileBytes(config(), settings);
    const std::string cause = "the FTP host or the Login is not UTF-8 text";
    program.setStandardInput(kPassword + "\n");
    EXPECT_EQ(Run({"--store-password"}, keyring), 1) << program.output();
    EXPECT_NE(program.standardError().find(cause), std::string::npos) << program.standardError();
    EXPECT_EQ(Run({"--once"}, keyring), 2) << program.output();
    EXPECT_NE(program.standardError().find(cause), std::string::npos) << program.standardError();
    EXPECT_EQ(keyring.items(), "[]");
    EXPECT_EQ(ftp.commands(), std::vector<std::string>{});
}

// A keyring's secret is outside text: one longer than any password is refused
// with its cause before the log-in, never cut or replaced by an empty one.
TEST_F(KeyringTest, AnOversizedKeyringSecretIsRefusedAndNothingIsSent) {
    KeyringSession keyring;
    keyring.storeLong(ftp.host(), ftp.user(), 8 * 1024 * 1024);
    WriteFileBytes(config(), InKeyring(page.url("/"), ftp));
    const std::string cause =
        "the keyring's FTP password for webuser@" + ftp.host() + " is longer than 4096 bytes";
    EXPECT_EQ(Run({"--once"}, keyring), 2) << program.output();
    EXPECT_NE(program.standardError().find(cause), std::string::npos) << program.standardError();
    EXPECT_EQ(Run({"--check"}, keyring), 1) << program.output();
    EXPECT_NE(program.standardOutput().find("FAILED - " + cause), std::string::npos)
        << program.standardOutput();
    EXPECT_EQ(ftp.commands(), std::vector<std::string>{}) << "no log-in without the password";
}

// A module whose bytes were damaged is named in visible text: what the loader
// or the module says may hold any byte, and standard error is a terminal.
TEST_F(KeyringTest, ACorruptModuleIsNamedInVisibleText) {
    const std::string built = std::string(QUORVEL_BIN_DIR) + "/quorvel-modules/";
    struct Row {
        const char* module;
        const char* damaged;  // the bytes given "\r\a" in their middle
        std::vector<std::string> arguments;
        int status;
    };
    const Row rows[] = {
        {"quorvel_keyring.so", "libsecret-1.so.0", {"--once"}, 2},
        {"quorvel_desktop.so", "libxcb.so.1", {}, 1},
    };
    KeyringSession keyring;
    keyring.store(ftp.host(), ftp.user(), kPassword);
    WriteFileBytes(config(), InKeyring(page.url("/"), ftp));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.module);
        program.withoutModules();
        fs::create_directory(program.file("quorvel-modules"));
        for (const char* other : {"quorvel_keyring.so", "quorvel_desktop.so"}) {
            if (std::string(other) != row.module) {
                fs::create_symlink(built + other, program.file("quorvel-modules/") + other);
            }
        }
        // A library it needs, by a name damaged in the module's file.
        std::string bytes = ReadFileOrEmpty(built + row.module);
        const std::size_t at = bytes.find(std::string(row.damaged) + '\0');
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 4, 2, "\r\a");
        WriteFileBytes(program.file("quorvel-modules/") + row.module, bytes);

        EXPECT_EQ(program.run(row.arguments, kBound,
                              {keyring.busEnvironment(), ProgramProcess::kOffscreen}),
                  row.status)
            << program.output();
        const std::string said = program.standardError();
        EXPECT_NE(said.find("cannot be loaded"), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(row.damaged).substr(0, 4) + "\\r\\x07"), std::string::npos)
            << said;
        EXPECT_EQ(said.find_first_of("\r\a"), std::string::npos) << said;
        fs::remove_all(program.file("quorvel-modules"));
    }
    EXPECT_EQ(ftp.commands(), std::vector<std::string>{});
}

TEST_F(KeyringTest, AFileOfTodayKeepsItsPasswordAndTheKeyringIsNotAsked) {
    KeyringSession keyring;
    keyring.store(ftp.host(), ftp.user(), "not-this-one");
    const std::string settings = FileSettings(page.url("/"), ftp, "Password=" + kPassword + "\r\n");
    WriteFileBytes(config(), settings);
    EXPECT_EQ(Run({"--once"}, keyring), 0) << program.output();
    EXPECT_EQ(Count(ftp.commands(), "STOR"), 1);
    // The settings themselves are the test's, not the program's: the scan
    // must see only what the program wrote.
    WriteFileBytes(config(), InKeyring(page.url("/"), ftp));
}

TEST_F(KeyringTest, StorePasswordAtATerminalAsksWithoutEcho) {
    KeyringSession keyring;
    WriteFileBytes(config(), FileSettings(page.url("/"), ftp, ""));
    program.setTerminalInput();
    program.start({"--store-password"}, {keyring.busEnvironment()});
    ASSERT_TRUE(program.awaitError("FTP password for webuser@" + ftp.host() + ": ", kBound))
        << program.output();
    const std::string typed = kPassword + "\n";
    ASSERT_EQ(::write(program.terminal(), typed.data(), typed.size()),
              static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(program.wait(kBound), 0) << program.output();
    // What the terminal showed: never the password.
    std::string shown;
    char buffer[256];
    pollfd ready{program.terminal(), POLLIN, 0};
    while (::poll(&ready, 1, 200) > 0) {
        const ssize_t n = ::read(program.terminal(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
    EXPECT_NE(keyring.items().find("\"secret\": \"" + kPassword + "\""), std::string::npos);
}

TEST_F(KeyringTest, StorePasswordRefusesWhatCannotBeAPassword) {
    KeyringSession keyring;
    WriteFileBytes(config(), FileSettings(page.url("/"), ftp, ""));
    for (const std::string& input :
         {std::string(), std::string("\n"), std::string("a\nb\n"), std::string(5000, 'x')}) {
        program.setStandardInput(input);
        EXPECT_EQ(Run({"--store-password"}, keyring), 2) << input.size() << program.output();
        EXPECT_EQ(keyring.items(), "[]");
    }
    EXPECT_EQ(ReadFileOrEmpty(config()), FileSettings(page.url("/"), ftp, ""));
}

}  // namespace
