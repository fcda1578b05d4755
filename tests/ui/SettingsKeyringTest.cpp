// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's "Keep the password in the keyring" against a real
// keyring on a private session bus: ticked when one answers, OK moves the
// password into it and unticking moves it back, Test takes it from there, and
// the window never waits for a keyring that does not answer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "WindowsTestSupport.h"
#include "desktop/EventLoopDriver.h"
#include "desktop/OffThread.h"
#include "desktop/SettingsWindow.h"
#include "fixtures/KeyringSession.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "keyring/SecretService.h"
#include "platform/ThreadedInternet.h"
#include "tests/net/NetTestSupport.h"

namespace {

// The FTP server is set up with this password, the settings file starts out with it and the
// keyring's items are searched for it, so one string can be followed from the file to the keyring
// and back.
const std::string kPassword = "kr-Window-5hd2";
constexpr int kKeyringWaitMs = 20000;  // far above any answer; only a hang reaches it

// passwordLine goes in verbatim between Login and FTP directory, so it must bring its own CRLF;
// without it the next key would run into the password's line.
std::string Settings(const FtpTestServer& ftp, const std::string& passwordLine) {
    return "; mine\r\n[HTTP]\r\nRemote file=http://your-web-server.invalid/ip_check.php\r\n"
           "[FTP]\r\nDomain Name=" +
           ftp.host() + "\r\nLogin=" + ftp.user() + "\r\n" + passwordLine +
           "FTP directory=/\r\n[Settings]\r\nTTimer= 2\r\n";
}

// The mask drops the file type bits and keeps the permission ones: a regular file's 0100640 comes
// back as 0640.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// A test makes its own KeyringSession and hands it to Open, which writes the file and builds the
// window; Reopen shows the same window again on what OK has written. Members are destroyed in
// reverse order, so loop outlives internet, context outlives calls, and window goes before all
// that its callbacks use.
class SettingsKeyringTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        EnsureApplication();
        SetKeyringBackendSource([](std::string*) { return SecretServiceBackend(); });
    }

    // A window on the settings file, its keyring calls on the session bus of keyring.
    void Open(const KeyringSession& keyring, const std::string& settings) {
        // Set before the window exists, so that its first keyring call, the probe, already meets
        // the test's bus.
        environment_.set("DBUS_SESSION_BUS_ADDRESS", keyring.address());
        // The file is then given mode 0640, so the later mode checks show that OK carried over the
        // mode it found.
        WriteFileBytes(where.configPath(), settings);
        ::chmod(where.configPath().c_str(), 0640);
        window = std::make_unique<SettingsWindow>(
            internet, internet,
            [this](const ConnectionSettings& s) { return WriteConnectionSettings(where, s); });
        // The jobs go in before Reopen shows the window. They run through OffThread, so a slow
        // keyring call holds up its own job and not the click that started it.
        window->setKeyringJobs([this](std::function<SettingsWindow::KeyringResult()> work,
                                      std::function<void(SettingsWindow::KeyringResult)> done) {
            calls.run(std::move(work), std::move(done));
        });
        Reopen();
    }
    void Reopen() {
        // Cleared and connected before setValues and show, so a probe started by either cannot
        // report unseen. A second Reopen connects the same window once more, which does no harm:
        // each connection only sets the flag to true.
        probed = false;
        QObject::connect(window.get(), &SettingsWindow::keyringProbed, [this] { probed = true; });
        window->setValues(ReadConnectionSettings(where));
        window->show();
    }
    void TearDown() override { window.reset(); }
    std::string cfg() const { return ReadFileOrEmpty(where.configPath()); }

    ScopedEnvironment environment_;
    TempDir dir;
    ProgramLocation where{dir.path(), "quorvel"};
    FtpTestServer ftp{FtpServerOptions{.user = "webuser", .password = kPassword}};
    EventLoop loop;
    EventLoopDriver driveLoop{loop};
    ThreadedInternet internet{loop, CurlBlockingTransfers()};
    QObject context;
    OffThread calls{&context};
    std::unique_ptr<SettingsWindow> window;
    bool probed = false;
};

TEST_F(SettingsKeyringTest, TickedWhenAKeyringAnswersOkMovesThePasswordInAndUntickingBack) {
    KeyringSession keyring;
    Open(keyring, Settings(ftp, "Password=" + kPassword + "\r\n"));
    ASSERT_TRUE(WaitFor([&] { return probed; }, kKeyringWaitMs));
    EXPECT_TRUE(Child<QCheckBox>(*window, "keyring")->isChecked()) << "ticked by default";

    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    // Storing is a job of its own, so OK returns before the window closes; if it stays open, its
    // message tells why.
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, kKeyringWaitMs))
        << ShownText(*window, "message").toStdString();
    // The whole file is compared: the Password line is gone, Keyring=Vrai stands at the end of
    // [FTP], and the user's comment and the other sections are as they were.
    EXPECT_EQ(cfg(),
              "; mine\r\n[HTTP]\r\nRemote file=http://your-web-server.invalid/"
              "ip_check.php\r\n[FTP]\r\nDomain Name=" +
                  ftp.host() +
                  "\r\nLogin=webuser\r\nFTP directory=/\r\nKeyring=Vrai\r\n"
                  "[Settings]\r\nTTimer= 2\r\n");
    EXPECT_EQ(ModeOf(where.configPath()), 0640u);
    const std::string items = keyring.items();
    EXPECT_NE(items.find("\"label\": \"Quorvel: webuser@" + ftp.host() + "\""), std::string::npos)
        << items;
    EXPECT_NE(items.find("\"secret\": \"" + kPassword + "\""), std::string::npos) << items;

    // Open again: ticked, no password shown, and Test logs in with the keyring's.
    Reopen();
    EXPECT_TRUE(Child<QCheckBox>(*window, "keyring")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->text(), QString());
    // The field is empty and the file has no Password line, so a log-in can succeed only with what
    // the keyring gave.
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, kKeyringWaitMs));
    EXPECT_EQ(LabelText(*window, "ftpVerdict").toStdString().rfind("FTP: logged in to", 0), 0u)
        << LabelText(*window, "ftpVerdict").toStdString();

    // Unticked: the password back in the file, the keyring's item gone.
    QTest::mouseClick(Child<QCheckBox>(*window, "keyring"), Qt::LeftButton);
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->isVisible(); }, kKeyringWaitMs))
        << ShownText(*window, "message").toStdString();
    EXPECT_NE(cfg().find("Login=webuser\r\nFTP directory=/\r\nKeyring=Faux\r\nPassword=" +
                         kPassword + "\r\n[Settings]"),
              std::string::npos)
        << cfg();
    // Waited for apart from the closing, since the item may still be there for a moment after the
    // window has gone.
    EXPECT_TRUE(WaitFor([&] { return keyring.items() == "[]"; }, kKeyringWaitMs))
        << keyring.items();
    EXPECT_EQ(ModeOf(where.configPath()), 0640u);
}

// No keyring, or one with no default collection to store into (where no
// log-in made one): the box is not ticked for the user, and ticked by hand
// OK says what to do.
TEST_F(SettingsKeyringTest, WithoutAKeyringTheBoxStaysUntickedAndOkWritesAsBefore) {
    struct Row {
        const char* name;
        KeyringSession::Kind kind;
        const char* cause;
    };
    const Row rows[] = {
        {"no keyring", KeyringSession::Kind::BusOnly, "no keyring (Secret Service) answers"},
        {"no default collection", KeyringSession::Kind::NoDefault,
         "the keyring answers but has no default keyring to keep the password in; create a "
         "default keyring"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeyringSession keyring(row.kind);
        Open(keyring, Settings(ftp, "Password=" + kPassword + "\r\n"));
        ASSERT_TRUE(WaitFor([&] { return probed; }, kKeyringWaitMs));
        EXPECT_FALSE(Child<QCheckBox>(*window, "keyring")->isChecked());
        QTest::mouseClick(window->okButton(), Qt::LeftButton);
        // No wait here: with the box unticked OK needs no keyring and closes the window within the
        // click.
        EXPECT_FALSE(window->isVisible()) << ShownText(*window, "message").toStdString();
        EXPECT_EQ(cfg(), Settings(ftp, "Password=" + kPassword + "\r\n"));

        // Ticked by hand: the cause shows, the file stays.
        Reopen();
        ASSERT_TRUE(WaitFor([&] { return probed; }, kKeyringWaitMs));
        QTest::mouseClick(Child<QCheckBox>(*window, "keyring"), Qt::LeftButton);
        QTest::mouseClick(window->okButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !window->keyringBusy(); }, kKeyringWaitMs));
        EXPECT_TRUE(window->isVisible());
        EXPECT_NE(ShownText(*window, "message").toStdString().find(row.cause), std::string::npos)
            << ShownText(*window, "message").toStdString();
        EXPECT_EQ(cfg(), Settings(ftp, "Password=" + kPassword + "\r\n"));
        // The window is dropped before the row's keyring leaves scope.
        window.reset();
    }
}

TEST_F(SettingsKeyringTest, OkNeverWaitsForAKeyringThatDoesNotAnswer) {
    KeyringSession keyring(KeyringSession::Kind::Silent);
    Open(keyring, Settings(ftp, "Password=" + kPassword + "\r\n"));
    // No wait for probed, as this keyring gives no answer to wait for; the box is ticked by hand.
    QTest::mouseClick(Child<QCheckBox>(*window, "keyring"), Qt::LeftButton);
    ASSERT_TRUE(Child<QCheckBox>(*window, "keyring")->isChecked());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    // A click that only starts a job returns well within a second; one that waited for the silent
    // keyring would not.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(window->keyringBusy());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ShownText(*window, "message").toStdString(),
              "Storing the password in the keyring...");
    QTest::mouseClick(window->okButton(), Qt::LeftButton);  // a second OK starts nothing
    // Cancel has to work while the job is still unanswered: the window closes, is no longer busy
    // at once, and the file keeps its password.
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->keyringBusy());
    EXPECT_EQ(cfg(), Settings(ftp, "Password=" + kPassword + "\r\n"));
}

}  // namespace
