// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window on offscreen: fields, OK and Cancel on a real settings
// file, and the live test against the tests' own loopback servers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "WindowsTestSupport.h"
#include "app/FirstRun.h"
#include "base/Catalogue.h"
#include "desktop/SettingsWindow.h"
#include "fixtures/FakePorts.h"
#include "fixtures/FakeSource.h"
#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"
#include "tests/net/NetTestSupport.h"

namespace {

// Every test of the fixture starts from these bytes. The comment line, the CRLF ends, the space in
// "TTimer= 2", the word "oui" and the Save Log key are there so that a byte-for-byte compare shows
// whether a save disturbed what it had no reason to touch.
const std::string kFile =
    "; mine\r\n[HTTP]\r\nRemote file=http://your-web-server.invalid/ip_check.php\r\n"
    "[FTP]\r\nDomain Name=your-ftp-server.invalid\r\nLogin=toto\r\nPassword=qqqqqqqqqq\r\n"
    "FTP directory=/\r\nPassive=oui\r\n[Settings]\r\nTTimer= 2\r\nSave Log=Vrai\r\n";

// The real fetch with short bounds, answered later from the event loop as the
// program's threaded port does; log-in checks come from the fake's answers, or
// from the real log-in when realLogin is set.
struct LoopbackInternet : InternetPort, UploadPort {
    // Holds the log-in answers to give and records each log-in request it was asked, for tests
    // that leave realLogin off.
    FakeInternet ftp;
    bool realLogin = false;
    // The fetch itself runs here and blocks the caller; only its answer is put off. done is never
    // called from inside startFetch, so the window still counts as testing until the event loop
    // turns. The lambda copies done and result because both locals are gone when the timer fires.
    void startFetch(const std::string& url, IpFamily family, FetchDone done) override {
        FetchResult result = FetchCheckPage(url, ShortLimits(), family);
        QTimer::singleShot(0, [done, result] { done(result); });
    }
    void startUpload(const UploadRequest& request, UploadDone done) override {
        ftp.startUpload(request, std::move(done));
    }
    // With realLogin off the fake decides when to answer, which may be before this call returns.
    // With it on, the answer comes from the event loop, as for a fetch.
    void startLoginCheck(const UploadRequest& request, UploadDone done) override {
        if (!realLogin) {
            ftp.startLoginCheck(request, std::move(done));
            return;
        }
        // Blocks for as long as the server takes, within the short limits, so the server has to
        // run outside this thread's event loop.
        UploadResult result = CheckLogin(request, ShortLimits());
        QTimer::singleShot(0, [done, result] { done(result); });
    }
    // There is nothing to stop: the work is finished before a start call returns. An answer
    // already queued on the timer is still delivered.
    void abortAll() override {}
};

// Almost every field gets a value that a careless round trip would damage: a scheme and port in
// the host, a query in the URL, spaces in a path. Members not named here keep their defaults, and
// passive uses a word that the box offers itself.
ConnectionSettings Sample() {
    // The password is not valid text in any locale: shown one character per
    // byte, and given back as the same bytes as long as the field is not edited.
    return {.checkPageUrl = "https://checks.example/ip.php?a=1",
            .ftpHost = "ftpes://ftp.example:2121",
            .login = "webuser",
            .password = "p\xe9w\xff",
            .ftpDirectory = "/www/ip",
            .intervalMinutes = 10,
            .caFile = "/etc/ssl/my ftp server.pem",
            .keyFile = {},
            .passive = "Vrai"};
}

// A save that writes nothing and reports success, for windows that are built without a settings
// file of their own.
SettingsWriteOutcome AcceptAll(const ConnectionSettings&) {
    SettingsWriteOutcome outcome;
    outcome.ok = true;
    return outcome;
}

// Each test gets its own directory, settings file and visible window. OK in the window runs the
// save callback, which counts the call and writes through WriteConnectionSettings; the test then
// reads the file back with cfg(). Comparing with kFile shows that nothing was written, and saves
// tells a save of equal bytes from no save at all.
class SettingsWindowTest : public ::testing::Test {
  protected:
    // Qt needs its application object before the first widget, and SetUp builds one for every
    // test.
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        environment_.clearProxies();
        // The file has to exist before the window is filled from it. Its mode is set explicitly
        // afterwards, because the mode at creation depends on the umask of whoever runs the tests.
        WriteFileBytes(where.configPath(), kFile);
        ::chmod(where.configPath().c_str(), 0640);
        // The same object serves as both ports, so it has to outlive the window; TearDown destroys
        // the window while internet is still there.
        window = std::make_unique<SettingsWindow>(internet, internet,
                                                  [this](const ConnectionSettings& s) {
                                                      // Counted before the write, so saves is the number
                                                      // of times the window asked for a save, whether or
                                                      // not the write worked.
                                                      ++saves;
                                                      return WriteConnectionSettings(where, s);
                                                  });
        window->setValues(ReadConnectionSettings(where));
        window->show();
    }
    // An unexpected Qt warning fails the test (see EnsureApplication).
    void TearDown() override { window.reset(); }
    std::string cfg() const { return ReadFileOrEmpty(where.configPath()); }
    // Goes through key events, as a user's edit does, where setText would only replace the
    // content. Selecting everything first makes the first key overwrite the old text. An empty
    // text sends no key and so leaves the field as it was; use clear() for that.
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    TempDir dir;
    // Built from dir.path(), so dir must stay declared above it: members are initialised in the
    // order of their declaration.
    ProgramLocation where{dir.path(), "quorvel"};
    ScopedEnvironment environment_;
    LoopbackInternet internet;
    int saves = 0;
    std::unique_ptr<SettingsWindow> window;
};

// Whole structs are compared, so a field that the window drops or alters fails the test even if no
// line here names it.
TEST_F(SettingsWindowTest, EveryFieldRoundTripsUnchangedOrAsTyped) {
    window->setValues(Sample());
    EXPECT_EQ(window->values(), Sample());
    // Latin-1 maps each byte to the character of the same number, so byte E9 shows as one
    // character and goes back to byte E9. Read as UTF-8, E9 and FF would be invalid here and their
    // values would be lost.
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->text(), QString::fromLatin1("p\xe9w\xff"));
    ConnectionSettings withSecondPage = Sample();
    // The second page's field has to keep a byte that is not valid UTF-8 as well, not just the
    // password.
    withSecondPage.secondCheckPageUrl = "http://second.example/ip?\xe9";
    window->setValues(withSecondPage);
    EXPECT_EQ(window->values(), withSecondPage);

    // From here on the fields are edited by keys over the values of withSecondPage, so each one
    // must stop returning the stored bytes and return what was typed.
    type(Child<QLineEdit>(*window, "url"), "http://127.0.0.1:8080/ip");
    type(Child<QLineEdit>(*window, "host"), "sftp://[::1]:2222");
    type(Child<QLineEdit>(*window, "login"), "me");
    type(Child<QLineEdit>(*window, "password"), "new pw");
    type(Child<QLineEdit>(*window, "directory"), "/d");
    type(Child<QLineEdit>(*window, "caFile"), "/etc/ca.pem");
    type(Child<QLineEdit>(*window, "keyFile"), "/home/me/key");
    type(Child<QLineEdit>(*window, "secondUrl"), "https://[2001:db8::2]/ip");
    // Entries are picked by position: index 2 has to come back as "Faux" in the struct below, and
    // index 0 of the interval as 2 minutes. Reordering either box means changing these numbers.
    Child<QComboBox>(*window, "passive")->setCurrentIndex(2);  // active
    Child<QComboBox>(*window, "interval")->setCurrentIndex(0);
    // Members not listed, such as the address family and the suffix, stay at their defaults, so
    // controls that nobody touched must return the default too.
    const ConnectionSettings typed{.checkPageUrl = "http://127.0.0.1:8080/ip",
                                   .ftpHost = "sftp://[::1]:2222",
                                   .login = "me",
                                   .password = "new pw",
                                   .ftpDirectory = "/d",
                                   .intervalMinutes = 2,
                                   .caFile = "/etc/ca.pem",
                                   .keyFile = "/home/me/key",
                                   .passive = "Faux",
                                   .secondCheckPageUrl = "https://[2001:db8::2]/ip"};
    EXPECT_EQ(window->values(), typed);

    // A word of the file's own for Passive comes back as it was.
    ConnectionSettings own = Sample();
    // "oui" differs from the "Vrai" and "Faux" that the box gives, so turning it into one of them
    // would rewrite a word in the user's file.
    own.passive = "oui";
    window->setValues(own);
    EXPECT_EQ(window->values(), own);
    window->setValues(Sample());
    // The file's own word from the step before must not stay behind as a further choice once other
    // values are loaded.
    EXPECT_EQ(Child<QComboBox>(*window, "passive")->count(), 3);
}

// The address family: each choice, and a word of the file's own, come back
// as they were and are written under [HTTP].
TEST_F(SettingsWindowTest, TheAddressFamilyIsOfferedAndSaved) {
    QComboBox* family = Child<QComboBox>(*window, "family");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->count(), 4);
    // The box offers four entries, the empty value among them. "ipv6" differs from "IPv6" in case
    // alone, yet it counts as a word of the file's own and gets a fifth entry, so that it can be
    // given back exactly as written.
    const struct {
        const char* value;
        int count;  // the entries offered with it
    } rows[] = {{"", 4}, {"IPv4", 4}, {"IPv6", 4}, {"Both", 4}, {"ipv6", 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        ConnectionSettings values = Sample();
        values.addressFamily = row.value;
        window->setValues(values);
        EXPECT_EQ(window->values(), values);
        EXPECT_EQ(family->count(), row.count);
    }
    // Back to the file's values, so that the save below changes the family and nothing else from
    // Sample.
    window->setValues(ReadConnectionSettings(where));
    // Looked up by the stored value, not by the label, which may be translated. findData gives -1
    // when there is no such entry, and the box would then have no selection.
    family->setCurrentIndex(family->findData(QByteArray("Both")));
    window->accept();
    EXPECT_EQ(ReadConnectionSettings(where).addressFamily, "Both");
    // The file had no such key before. Adding it must leave Remote file directly below the
    // section's header.
    EXPECT_NE(cfg().find("[HTTP]\r\nRemote file="), std::string::npos) << cfg();
    EXPECT_NE(cfg().find("Address family=Both\r\n"), std::string::npos) << cfg();
}

TEST_F(SettingsWindowTest, OkWritesTheKeysInPlaceKeepingTheRestAndTheMode) {
    // The file says "TTimer= 2" with a space after the equals sign; the space must not keep the
    // number from being read.
    EXPECT_EQ(Child<QComboBox>(*window, "interval")->currentText(), "2 minute");
    type(Child<QLineEdit>(*window, "url"), "http://127.0.0.1/ip.php");
    type(Child<QLineEdit>(*window, "host"), "ftp.example:2121");
    type(Child<QLineEdit>(*window, "password"), "s3cret");
    // Index 2 stands for 60 minutes, as the TTimer line of the expected file shows.
    Child<QComboBox>(*window, "interval")->setCurrentIndex(2);
    int savedSignals = 0;
    // The listener is connected before the click, since the window saves, signals and closes while
    // the click is being handled.
    QObject::connect(window.get(), &SettingsWindow::saved, [&] { ++savedSignals; });
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    EXPECT_EQ(savedSignals, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), QDialog::Accepted);
    // Four values change: Remote file, Domain Name, Password and TTimer. The comment, the order of
    // the keys, the CRLF ends and even the space in "TTimer= 60" must stay, which a file rebuilt
    // from the struct alone would lose.
    EXPECT_EQ(cfg(),
              "; mine\r\n[HTTP]\r\nRemote file=http://127.0.0.1/ip.php\r\n"
              "[FTP]\r\nDomain Name=ftp.example:2121\r\nLogin=toto\r\nPassword=s3cret\r\n"
              "FTP directory=/\r\nPassive=oui\r\n[Settings]\r\nTTimer= 60\r\nSave Log=Vrai\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(where.configPath().c_str(), &info), 0);
    // The mask drops the file type bits, which st_mode also carries, and keeps the permission,
    // set-id and sticky bits. A save that puts a new file in place of the old one has to carry the
    // mode over, or 0640 would turn into whatever the umask gives.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SettingsWindowTest, CancelChangesNothing) {
    // Two fields are edited first, so that there is something a wrong save would write.
    type(Child<QLineEdit>(*window, "url"), "http://127.0.0.1/other");
    type(Child<QLineEdit>(*window, "password"), "typed but cancelled");
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // The file alone could not show a save that wrote the same bytes; the counter does.
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(cfg(), kFile);
}

TEST_F(SettingsWindowTest, LineBreaksAndNulAreRefusedWithAMessage) {
    // The field pointers are fetched once for all rows, which relies on setValues refilling the
    // same widgets and not building new ones.
    struct Row {
        const char* name;
        QLineEdit* field;
        QString text;
        QString message;
    };
    // Written as they are, such texts would do more than spoil a value: a line feed followed by
    // "[FTP]" starts a new section in the settings file, and CR LF followed by "DELE x" is a
    // second command on an FTP control connection. The NUL is added as a QChar because a C string
    // literal would end there.
    const Row rows[] = {
        {"LF in the URL", Child<QLineEdit>(*window, "url"), "http://a/\n[FTP]",
         "The check page URL holds a line break. Enter it on one line."},
        {"CR in the login", Child<QLineEdit>(*window, "login"), "me\r",
         "The login holds a line break. Enter it on one line."},
        {"NUL in the password", Child<QLineEdit>(*window, "password"),
         QString("pw") + QChar(0) + "x",
         "The password holds a NUL character. Enter it again without it."},
        {"CR LF in the directory", Child<QLineEdit>(*window, "directory"), "/a\r\nDELE x",
         "The FTP directory holds a line break. Enter it on one line."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Refilled for each row, so that the text refused in the row before is gone and the
        // message can only be about this row's field.
        window->setValues(ReadConnectionSettings(where));
        row.field->setText(row.text);  // as a paste would bring it
        QTest::mouseClick(window->okButton(), Qt::LeftButton);
        EXPECT_EQ(ShownText(*window, "message"), row.message);
        EXPECT_TRUE(window->isVisible());
        // focusWidget() gives the child that has the window's focus even when the window is not
        // the active one, which hasFocus() would require.
        EXPECT_EQ(window->focusWidget(), row.field);  // the field to fix
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(cfg(), kFile);
    }
}

TEST_F(SettingsWindowTest, PasswordIsMaskedUntilShown) {
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->echoMode(), QLineEdit::Password);
    // click() toggles the box and sends its signals as a user's click does; setting the echo mode
    // directly would test nothing.
    Child<QCheckBox>(*window, "showPassword")->click();
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->echoMode(), QLineEdit::Normal);
    Child<QCheckBox>(*window, "showPassword")->click();
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->echoMode(), QLineEdit::Password);
    // Filled again, it starts masked whatever it was.
    Child<QCheckBox>(*window, "showPassword")->click();
    window->setValues(Sample());
    EXPECT_EQ(Child<QLineEdit>(*window, "password")->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsWindowTest, EveryAccessKeyIsItsOwn) {
    // Alt and a letter must reach one control: two with the same letter would
    // take turns, and the keyboard would land in the wrong field.
    std::map<QChar, QString> seen;
    // Takes the letter after the first ampersand, so "&Test" gives t. Letters are compared in
    // lower case, since Alt does not tell T from t. A text without an ampersand, or with one at
    // its very end, names no key and is passed over.
    auto note = [&](const QString& text) {
        const qsizetype at = text.indexOf('&');
        if (at >= 0 && at + 1 < text.size()) {
            const QChar key = text.at(at + 1).toLower();
            // The message is built only when the check fails, and then the key is already in the
            // map, so seen[key] adds no empty entry.
            EXPECT_EQ(seen.count(key), 0u)
                << text.toStdString() << " and " << seen[key].toStdString();
            seen[key] = text;
        }
    };
    // A label's letter moves the focus to the label's buddy field, so labels and buttons draw on
    // the same set of letters and go into one map.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        note(label->text());
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        note(button->text());
    }
    // Guards the two loops themselves: with no texts found or no ampersands in them, no letter
    // could clash and the test would pass for nothing.
    EXPECT_GE(seen.size(), 8u);  // every field, Show and Test
}

TEST_F(SettingsWindowTest, TestShowsTheVerdictOfEachCause) {
    HttpTestServer http;
    // The page's answer ends in CR LF, and the verdict below must show the bare address.
    http.setRootBody("81.2.3.4\r\n");
    SelfSignedCertificate keys;
    ASSERT_TRUE(keys.made);
    // Serves a certificate signed by itself, which no authority known to the fetch vouches for,
    // hence the "not trusted" case.
    HttpTestServer tls(keys.certificate, keys.key);
    // Binds to port 0 so that the system picks a free port, prints the number and closes the
    // socket without ever listening. Connecting to that port is then refused, with no fixed number
    // that something else on the machine might be using. The script goes on to wait on its
    // standard input instead of ending at once.
    ServerProcess closed({"/usr/bin/python3", "-c",
                          "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                          "print(s.getsockname()[1], flush=True); s.close(); "
                          "import sys; sys.stdin.read()"});
    const std::string refused = "127.0.0.1:" + std::to_string(closed.port());
    struct Case {
        const char* name;
        std::string url;
        std::string verdict;  // its start; {host} stands for the server's host:port
    };
    const Case cases[] = {
        {"address found", http.url("/"), "Check page: found the address 81.2.3.4."},
        {"placeholder", "http://your-web-server.invalid/ip_check.php",
         "Check page failed: The check page URL still names the placeholder host"},
        {"name not found", "http://" + std::string(64, 'a') + ".test/ip",
         "Check page failed: Name not found: \"" + std::string(64, 'a') + ".test\""},
        {"connection refused", "http://" + refused + "/ip",
         "Check page failed: Connection refused by " + refused + ":"},
        {"timed out", http.url("/hang"), "Check page failed: Timed out: 127.0.0.1:"},
        {"certificate not trusted", tls.url("/"),
         "Check page failed: Certificate not trusted for 127.0.0.1:"},
        {"HTTP status", http.url("/body?status=404&text=1.2.3.4"),
         "Check page failed: HTTP status 404 from the check page."},
        {"not one address", http.url("/body?status=200&text=%3Chtml%3E%0A"),
         "Check page failed: The answer is not one address: \"<html>\\n\"."},
        {"a private address", http.url("/body?status=200&text=192.168.1.5%0A"),
         "Check page failed: the check page answered a private address 192.168.1.5:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child<QLineEdit>(*window, "url")->setText(QString::fromStdString(c.url));
        QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
        // The hanging page is given up at the short limits of LoopbackInternet, so the wait here
        // has to be longer than those.
        ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, 8000));
        // Only the start is compared, cut to the length of the expected text, because the rest can
        // hold a port or wording that changes from run to run. The full verdict is printed on
        // failure.
        EXPECT_EQ(LabelText(*window, "pageVerdict")
                      .left(static_cast<int>(c.verdict.size()))
                      .toStdString(),
                  c.verdict)
            << LabelText(*window, "pageVerdict").toStdString();
        // Tall enough for the whole verdict: nothing is cut off.
        EXPECT_GE(window->height(), window->layout()->totalHeightForWidth(window->width()));
    }
    // With private answers accepted, as the check then takes them.
    window->setPrivateAnswersAccepted(true);
    // The same kind of answer that failed in the last case must now pass, with nothing changed but
    // the setting.
    Child<QLineEdit>(*window, "url")
        ->setText(QString::fromStdString(http.url("/body?status=200&text=10.0.0.9")));
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, 8000));
    EXPECT_EQ(LabelText(*window, "pageVerdict").toStdString(),
              "Check page: found the address 10.0.0.9.");
    // Testing writes nothing.
    EXPECT_EQ(cfg(), kFile);
}

// The second page is tested as a check judges a change: against the check
// page's answer, before the log-in.
TEST_F(SettingsWindowTest, TestSaysWhetherTheSecondCheckPageAgrees) {
    HttpTestServer http;
    http.setRootBody("81.2.3.4\r\n");
    const struct {
        const char* name;
        std::string checkPage;
        std::string secondPage;
        std::string verdict;  // its start; empty: none shown
    } cases[] = {
        {"none set", http.url("/"), "", ""},
        {"agrees", http.url("/"), http.url("/body?status=200&text=81.2.3.4"),
         "Second check page: agrees, found the address 81.2.3.4."},
        {"disagrees", http.url("/"), http.url("/body?status=200&text=81.2.3.99"),
         "Second check page failed: The check page \"" + http.url("/") +
             "\" answered 81.2.3.4 but the second check page \"" +
             http.url("/body?status=200&text=81.2.3.99") + "\" answered 81.2.3.99;"},
        {"hangs", http.url("/"), http.url("/hang"),
         "Second check page failed: The second check page \"" + http.url("/hang") +
             "\" could not confirm the address 81.2.3.4 (Timed out"},
        {"the check page fails", http.url("/body?status=404&text=x"), http.url("/"),
         "Second check page: found the address 81.2.3.4."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the count of one below means this case's log-in.
        internet.ftp.loginCheckCalls.clear();
        Child<QLineEdit>(*window, "url")->setText(QString::fromStdString(c.checkPage));
        Child<QLineEdit>(*window, "secondUrl")->setText(QString::fromStdString(c.secondPage));
        QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, 8000));
        EXPECT_EQ(ShownText(*window, "secondPageVerdict")
                      .left(static_cast<int>(c.verdict.size()))
                      .toStdString(),
                  c.verdict)
            << ShownText(*window, "secondPageVerdict").toStdString();
        // Needed for the case without a second page: the first 0 characters of any text equal an
        // empty verdict, so the compare above would pass whatever was shown.
        EXPECT_EQ(ShownText(*window, "secondPageVerdict").isEmpty(), c.verdict.empty());
        EXPECT_EQ(internet.ftp.loginCheckCalls.size(), 1u) << "the log-in is tested all the same";
    }
    EXPECT_EQ(cfg(), kFile);
}

TEST_F(SettingsWindowTest, TestLogsInWithTheFieldsAndShowsTheServersReply) {
    // The URL is left at the file's placeholder, so the page half of the test fails. The log-in
    // has to be asked for all the same.
    type(Child<QLineEdit>(*window, "host"), "ftp.example:2121");
    type(Child<QLineEdit>(*window, "login"), "webuser");
    type(Child<QLineEdit>(*window, "password"), "typed-pw");
    type(Child<QLineEdit>(*window, "directory"), "/www");
    // The answers are used in order: the first Test gets the success, the second the refusal.
    internet.ftp.loginChecks = {UploadResult{true, {}},
                                UploadResult{false,
                                             "Login refused by ftp.example:2121 (530 "
                                             "Login incorrect). Check the login and the "
                                             "password."}};
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }));
    EXPECT_EQ(LabelText(*window, "ftpVerdict"),
              "FTP: logged in to ftp.example:2121, changed to /www and listed it.");
    ASSERT_EQ(internet.ftp.loginCheckCalls.size(), 1u);
    // A reference into the recorded calls, so it is used up before the next Test records another
    // one.
    const UploadRequest& asked = internet.ftp.loginCheckCalls[0];
    // The order is host, login, password, directory. These are the texts just typed and not yet
    // saved: Test uses the fields, not the file.
    EXPECT_EQ(FtpTarget(asked),
              (std::vector<std::string>{"ftp.example:2121", "webuser", "typed-pw", "/www"}));

    // Nothing has changed in the fields; only the server's answer differs, and the failure must
    // replace the earlier success.
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }));
    EXPECT_EQ(LabelText(*window, "ftpVerdict"),
              "FTP failed: Login refused by ftp.example:2121 (530 Login incorrect). Check the "
              "login and the password.");
}

TEST_F(SettingsWindowTest, TestLogsInToARealServerAndShowsItsReply) {
    internet.realLogin = true;
    struct Case {
        const char* name;
        FtpFault fault;
        std::string password;  // empty: the right one
        std::string directory;
        std::string verdict;  // its start; {host} stands for the server's host:port
        // The default lets the rows whose end is not checked leave it out.
        std::string note{};   // how it ends
    };
    // The second row is still a success: a server without SITE CHMOD lets the user in, and the
    // verdict adds a note on how uploads will then be written. For "wrong password" the server has
    // no fault set, so the refusal comes from the password itself.
    const Case cases[] = {
        {"logged in", FtpFault::None, "", "/", "FTP: logged in to 127.0.0.1:", "and listed it."},
        {"no SITE CHMOD", FtpFault::NoSite, "", "/", "FTP: logged in to 127.0.0.1:",
         "and listed it. Note: the server cannot set file modes (SITE CHMOD: 500 Unknown SITE "
         "command), so uploads are written in place, keeping the mode of the file there, where a "
         "failed upload can leave it cut short."},
        {"wrong password", FtpFault::None, "wrong", "/",
         "FTP failed: Login refused by {host}: 530 "},
        {"login refused", FtpFault::RefuseLogin, "", "/",
         "FTP failed: Login refused by {host}: 530 "},
        {"no such directory", FtpFault::RefuseCwd, "", "/missing",
         "FTP failed: the directory /missing does not exist on the server: 550 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpServerOptions options;
        options.fault = c.fault;
        // A new server for each case, as the fault is fixed when it is made. Its address is not
        // known until then, which is why the table writes {host}.
        FtpTestServer ftp(options);
        Child<QLineEdit>(*window, "host")->setText(QString::fromStdString(ftp.host()));
        Child<QLineEdit>(*window, "login")->setText(QString::fromStdString(ftp.user()));
        Child<QLineEdit>(*window, "password")
            ->setText(QString::fromStdString(c.password.empty() ? ftp.password() : c.password));
        Child<QLineEdit>(*window, "directory")->setText(QString::fromStdString(c.directory));
        QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, 8000));
        const std::string verdict = LabelText(*window, "ftpVerdict").toStdString();
        std::string expected = c.verdict;
        if (const size_t at = expected.find("{host}"); at != std::string::npos) {
            expected.replace(at, 6, ftp.host());
        }
        EXPECT_EQ(verdict.substr(0, expected.size()), expected) << verdict;
        if (!c.note.empty()) {
            // Compares the end of the verdict with the note. The length is checked first because
            // the subtraction is unsigned: with a verdict shorter than the note it would wrap to a
            // huge position, and compare would throw.
            EXPECT_TRUE(verdict.size() >= c.note.size() &&
                        verdict.compare(verdict.size() - c.note.size(), c.note.size(), c.note) == 0)
                << verdict;
        }
        if (c.fault != FtpFault::None || !c.password.empty()) {
            // Never the password.
            EXPECT_EQ(verdict.find(ftp.password()), std::string::npos) << verdict;
        }
        // A log-in check stores nothing.
        for (const std::string& command : ftp.commands()) {
            // rfind with position 0 can match only at the very start, so it tells whether the
            // command begins with STOR, the FTP command that uploads a file.
            EXPECT_NE(command.rfind("STOR", 0), 0u) << command;
        }
    }
}

TEST_F(SettingsWindowTest, TestNeverWaitsAndLateAnswersAreDropped) {
    FakeInternet held;
    // With hold set, the fake keeps each answer until the test releases it, which makes the states
    // between the click and the answers visible.
    held.hold = true;
    held.fetches = {FetchResult{true, "1.2.3.4", {}}};
    // Declared after held, so the window is destroyed before the ports it refers to.
    SettingsWindow late(held, held, AcceptAll);
    late.setValues(Sample());
    late.show();
    Child<QPushButton>(late, "test")->click();  // returns with both answers outstanding
    EXPECT_TRUE(late.testRunning());
    EXPECT_FALSE(Child<QPushButton>(late, "test")->isEnabled());
    EXPECT_EQ(LabelText(late, "pageVerdict"), "Check page: testing...");
    // Releases the page's answer first. The page's verdict is then final while the log-in is still
    // running, so each half is shown as soon as it is known.
    ASSERT_TRUE(held.completeNext());
    EXPECT_EQ(LabelText(late, "pageVerdict"), "Check page: found the address 1.2.3.4.");
    EXPECT_EQ(LabelText(late, "ftpVerdict"), "FTP: logging in...");
    ASSERT_TRUE(held.completeNext());
    // Testing ends only with the last answer, and only then can Test be pressed again.
    EXPECT_FALSE(late.testRunning());
    EXPECT_TRUE(Child<QPushButton>(late, "test")->isEnabled());

    // Cancelled during a test: the answers that come later change nothing.
    Child<QPushButton>(late, "test")->click();
    // Cancel hides the window but the object lives on, so the late answers still reach it and have
    // to be told apart from those of a running test.
    late.cancelButton()->click();
    held.completeAll();
    // "testing..." was the text at the moment of Cancel; seeing it after completeAll shows that
    // the answers were dropped. Test is enabled again so that the window can be used when next
    // shown.
    EXPECT_EQ(LabelText(late, "pageVerdict"), "Check page: testing...");
    EXPECT_TRUE(Child<QPushButton>(late, "test")->isEnabled());

    // A window gone before its answers: they go nowhere.
    auto gone = std::make_unique<SettingsWindow>(held, held, AcceptAll);
    // The callbacks outlive the window inside held. If one used the window without checking that
    // it still exists, completeAll would touch freed memory; getting through these calls is the
    // whole test.
    Child<QPushButton>(*gone, "test")->click();
    gone.reset();
    held.completeAll();
}

TEST_F(SettingsWindowTest, FileThatCannotBeWrittenKeepsTheWindowOpen) {
    // This save always fails and gives its own reason, which the window has to show word for word.
    SettingsWindow stuck(internet, internet, [](const ConnectionSettings&) {
        return SettingsWriteOutcome{false,
                                    "The settings file /x/quorvel.cfg could not be written."};
    });
    stuck.setValues(Sample());
    stuck.show();
    stuck.okButton()->click();
    // Closing here would throw away what the user typed, although nothing had been stored.
    EXPECT_TRUE(stuck.isVisible());
    EXPECT_EQ(ShownText(stuck, "message"),
              "The settings file /x/quorvel.cfg could not be written.");
}

TEST_F(SettingsWindowTest, PlaceholdersShowAsEmptyFieldsWithHintsAndKeepTheirBytes) {
    // The second argument tells the window which values count as placeholders; a field holding one
    // is shown empty, with a hint in grey instead.
    window->setValues(ReadConnectionSettings(where), FirstRunPlaceholders());
    struct Row {
        const char* name;
        QLineEdit* field;
        QString shown;
    };
    // The directory "/" is a value the user may well want, so it is shown as text while the four
    // others appear empty.
    const Row rows[] = {
        {"check page", Child<QLineEdit>(*window, "url"), ""},
        {"host", Child<QLineEdit>(*window, "host"), ""},
        {"login", Child<QLineEdit>(*window, "login"), ""},
        {"password", Child<QLineEdit>(*window, "password"), ""},
        {"directory, a real value", Child<QLineEdit>(*window, "directory"), "/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.field->text(), row.shown);
        EXPECT_FALSE(row.field->placeholderText().isEmpty()) << "a hint says what goes there";
    }
    // Left so, the fields give the file's bytes back: OK keeps them.
    EXPECT_EQ(window->values(), ReadConnectionSettings(where));
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    // A save did take place; the file is the same because the hidden placeholders were written
    // back, not the empty texts on show.
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(cfg(), kFile);

    // What the user types replaces the placeholder.
    window->setValues(ReadConnectionSettings(where), FirstRunPlaceholders());
    // Typed straight into the field, which is empty, so there is nothing to select first.
    QTest::keyClicks(Child<QLineEdit>(*window, "login"), "me");
    EXPECT_EQ(window->values().login, "me");
    // Each field decides for itself: an edited login does not turn the untouched password into an
    // empty one.
    EXPECT_EQ(window->values().password, "qqqqqqqqqq");
}

TEST_F(SettingsWindowTest, TheKeyboardGoesDownTheRowsAsTheyAreShown) {
    // From the first field, Tab visits every control row by row, left to
    // right within a row, then Test, OK and Cancel.
    // The first row is the address source's.
    std::vector<QWidget*> visited;
    QWidget* const first = Child<QComboBox>(*window, "source");
    QWidget* at = first;
    // Qt's focus chain is a ring through all widgets of the window, including labels and
    // containers that Tab passes over. The walk ends when it is back at the first field; the limit
    // of 50 ends it if it never gets there.
    do {
        visited.push_back(at);
        at = at->nextInFocusChain();
        // Skips what Tab would skip: widgets without the tab policy, hidden ones, and those that
        // hand their focus to another widget, which would otherwise be counted twice.
        while (at != first && (!(at->focusPolicy() & Qt::TabFocus) ||
                               !at->isVisibleTo(window.get()) || at->focusProxy() != nullptr)) {
            at = at->nextInFocusChain();
        }
    } while (at != first && visited.size() < 50);
    // Splits the walk in two: before Test come the rows, checked by position, and from Test on the
    // buttons, checked by name.
    const auto test =
        std::find(visited.begin(), visited.end(), Child<QPushButton>(*window, "test"));
    ASSERT_NE(test, visited.end());
    for (auto it = visited.begin() + 1; it != test; ++it) {
        const QPoint before = (*(it - 1))->mapTo(window.get(), QPoint(0, 0));
        const QPoint now = (*it)->mapTo(window.get(), QPoint(0, 0));
        // Controls of different height in one row do not share the same top edge, so tops that
        // differ by about half a height still count as one row. With a height of 24 the limit is
        // 24 / 2 + 1 = 13, so a difference of 12 is the same row and 13 is the next.
        const bool sameRow = std::abs(now.y() - before.y()) < (*it)->height() / 2 + 1;
        EXPECT_TRUE(sameRow ? now.x() > before.x() : now.y() > before.y())
            << (*(it - 1))->metaObject()->className() << " then "
            << (*it)->metaObject()->className() << " at " << now.x() << "," << now.y();
    }
    // The loop above sees only what the walk reached, so a control missing from the chain would go
    // unnoticed. These are looked up by name, and only among those before Test.
    for (QWidget* w : {static_cast<QWidget*>(Child<QLineEdit>(*window, "url")),
                       static_cast<QWidget*>(Child<QLineEdit>(*window, "suffix")),
                       static_cast<QWidget*>(Child<QCheckBox>(*window, "privateAddresses")),
                       static_cast<QWidget*>(Child<QComboBox>(*window, "interval")),
                       static_cast<QWidget*>(Child<QPushButton>(*window, "caFileBrowse")),
                       static_cast<QWidget*>(Child<QPushButton>(*window, "keyFileBrowse"))}) {
        EXPECT_NE(std::find(visited.begin(), test, w), test) << w->metaObject()->className();
    }
    // An exact compare: a control that comes after Cancel, or a button out of order, fails it.
    EXPECT_EQ(std::vector<QWidget*>(test, visited.end()),
              (std::vector<QWidget*>{Child<QPushButton>(*window, "test"), window->okButton(),
                                     window->cancelButton()}));
}

TEST_F(SettingsWindowTest, BrowseFillsTheFieldWithTheFileChosen) {
    TempDir files;
    // The space in the name shows that the path goes into the field as it is, neither quoted nor
    // cut.
    const std::string chosen = files.file("server ca.pem");
    WriteFileBytes(chosen, "-----BEGIN CERTIFICATE-----\n");
    struct Row {
        const char* name;
        QPushButton* button;
        QLineEdit* field;
        // A pointer to the member that the field feeds, so one loop can check both the text on
        // show and the value that would be saved.
        std::string ConnectionSettings::*value;
    };
    const Row rows[] = {
        {"CA file", Child<QPushButton>(*window, "caFileBrowse"),
         Child<QLineEdit>(*window, "caFile"), &ConnectionSettings::caFile},
        {"key file", Child<QPushButton>(*window, "keyFileBrowse"),
         Child<QLineEdit>(*window, "keyFile"), &ConnectionSettings::keyFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The click has to return with the dialog open; a dialog with an event loop of its own
        // would block the test here.
        row.button->click();
        auto* dialog = window->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        // Browse must not set off Test as well.
        EXPECT_FALSE(window->testRunning());
        dialog->selectFile(QString::fromStdString(chosen));
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // possible, and as the method is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();  // as its Open button does
        EXPECT_EQ(row.field->text().toStdString(), chosen);
        EXPECT_EQ(window->values().*row.value, chosen);
        // An object given to deleteLater goes only when its deferred delete event is handled, and
        // the test never returns to the event loop that would do so. Without this the next row's
        // findChild could return the old dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->findChild<QFileDialog*>(), nullptr) << "the dialog is gone";
    }
}

TEST_F(SettingsWindowTest, VerdictsKeepTheirPlaceWithAMarkAndTheWindowDoesNotGrow) {
    FakeInternet answers;
    const std::string longCause =
        "Login refused by ftp.example:2121 (530 Login incorrect: this account is locked "
        "after three failed log-ins; ask your provider). Check the login and the password.";
    // One answer per round: the first Test succeeds on both halves, the second fails on both.
    answers.fetches = {FetchResult{true, "203.0.113.7", {}},
                       FetchResult{false, {}, "Connection refused by 127.0.0.1:9: no server"}};
    answers.loginChecks = {UploadResult{true, {}}, UploadResult{false, longCause}};
    SettingsWindow tested(answers, answers, AcceptAll);
    tested.setValues(Sample());
    tested.show();
    // The size and the label's place are measured next, and they are settled only once the window
    // is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tested));
    const int height = tested.height();
    const QRect place = FindLabel(tested, "pageVerdict")->geometry();
    // No mark before the first Test, though its room is already part of the layout measured above.
    EXPECT_EQ(LabelText(tested, "pageMark"), "");

    const QString tick(QChar(0x2713));
    const QString cross(QChar(0x2717));
    struct Step {
        const char* name;
        QString mark;  // of both
    };
    // The second log-in fails with a cause of two lines: it fits in the room
    // kept for it.
    for (const Step& step : {Step{"both worked", tick}, Step{"both failed", cross}}) {
        SCOPED_TRACE(step.name);
        Child<QPushButton>(tested, "test")->click();
        // This fake does not hold its answers, so both have arrived by the time click() returns
        // and no wait is needed.
        EXPECT_FALSE(tested.testRunning());
        EXPECT_EQ(LabelText(tested, "pageMark"), step.mark);
        EXPECT_EQ(LabelText(tested, "ftpMark"), step.mark);
        EXPECT_EQ(FindLabel(tested, "pageVerdict")->geometry(), place)
            << "the verdict stays in place";
        EXPECT_EQ(tested.height(), height) << "the window does not grow";
        EXPECT_GE(tested.height(), tested.layout()->totalHeightForWidth(tested.width()));
    }
    EXPECT_EQ(LabelText(tested, "ftpVerdict").toStdString(), "FTP failed: " + longCause);
}

// A tick is green and a cross red, each readable on the window's background
// (light or dark), whatever the mark showed before: a failed log-in (a
// wrong port), Test, the right port, Test.
TEST_F(SettingsWindowTest, TheMarksAreGreenAndRedAndReadOnTheBackground) {
    const QString tick(QChar(0x2713));
    const QString cross(QChar(0x2717));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark palette" : "default palette");
        // Declared before the window, so the window is created under the dark palette and
        // destroyed before the guard is. In the first round it stays empty and the palette is left
        // alone.
        std::optional<PaletteGuard> darkPalette;
        if (dark) {
            darkPalette.emplace(DarkPalette());
        }
        FakeInternet answers;
        answers.fetches = {FetchResult{true, "203.0.113.7", {}},
                           FetchResult{true, "203.0.113.7", {}}};
        // The failure comes first, so in the second round a tick has to replace a cross on the
        // same label, colour included.
        answers.loginChecks = {UploadResult{false, "Connection refused by 127.0.0.1:9"},
                               UploadResult{true, {}}};
        SettingsWindow tested(answers, answers, AcceptAll);
        tested.setValues(Sample());
        tested.show();
        const QColor background = tested.palette().color(QPalette::Window);
        // Finds the marks by their accessible name, "worked" or "failed", which also shows that a
        // mark's meaning does not rest on its colour alone.
        auto colourOf = [&tested](const QString& accessible) {
            std::vector<QColor> colours;
            for (const QLabel* label : tested.findChildren<QLabel*>()) {
                if (label->accessibleName() == accessible) {
                    colours.push_back(label->palette().color(QPalette::WindowText));
                }
            }
            return colours;
        };
        struct Step {
            const char* name;
            QString ftpMark;
        };
        for (const Step& step : {Step{"wrong port", cross}, Step{"right port", tick}}) {
            SCOPED_TRACE(step.name);
            Child<QPushButton>(tested, "test")->click();
            ASSERT_EQ(LabelText(tested, "pageMark"), tick);
            ASSERT_EQ(LabelText(tested, "ftpMark"), step.ftpMark);
            for (const QColor& green : colourOf("worked")) {
                // Hue 120 is green on Qt's circle of 360; the 1 allows for rounding as the
                // lightness is adapted to the background.
                EXPECT_NEAR(green.hslHue(), 120, 1) << green.name().toStdString();
                EXPECT_GE(ContrastRatio(green, background), kMinimumTextContrast)
                    << green.name().toStdString() << " on " << background.name().toStdString();
            }
            for (const QColor& red : colourOf("failed")) {
                // Red lies at hue 0, where the circle closes, so a rounding error can show as 1 or
                // as 359.
                EXPECT_TRUE(red.hslHue() <= 1 || red.hslHue() >= 359) << red.name().toStdString();
                EXPECT_GE(ContrastRatio(red, background), kMinimumTextContrast)
                    << red.name().toStdString();
            }
            // A loop over an empty list checks nothing, so the number of ticks is counted: the
            // page always worked, which gives one, and the right port makes it two.
            EXPECT_EQ(colourOf("worked").size(), step.ftpMark == tick ? 2U : 1U);
        }
    }
}

TEST_F(SettingsWindowTest, APrivateAnswerNamesTheSettingAndTheBoxWritesIt) {
    FakeInternet answers;
    answers.fetches = {FetchResult{true, "192.168.1.5\r\n", {}},
                       FetchResult{true, "192.168.1.5\r\n", {}}};
    answers.loginChecks = {UploadResult{true, {}}};
    // This window saves to the fixture's real file but does not add to saves.
    SettingsWindow tested(answers, answers, [this](const ConnectionSettings& s) {
        return WriteConnectionSettings(where, s);
    });
    tested.setValues(ReadConnectionSettings(where));
    tested.show();
    EXPECT_FALSE(Child<QCheckBox>(tested, "privateAddresses")->isChecked());
    Child<QPushButton>(tested, "test")->click();
    // The fetch itself succeeded; the cross comes from judging the answer as private.
    EXPECT_EQ(LabelText(tested, "pageMark"), QString(QChar(0x2717)));
    // Named once, by the cause the console and --check give too.
    EXPECT_EQ(LabelText(tested, "pageVerdict").count("Accept private addresses"), 1)
        << LabelText(tested, "pageVerdict").toStdString();
    EXPECT_EQ(LabelText(tested, "pageVerdict").count("Private addresses=Vrai"), 1);

    // The box takes effect in the next Test at once, before anything is saved.
    Child<QCheckBox>(tested, "privateAddresses")->click();
    Child<QPushButton>(tested, "test")->click();
    EXPECT_EQ(LabelText(tested, "pageVerdict"), "Check page: found the address 192.168.1.5.");
    QTest::mouseClick(tested.okButton(), Qt::LeftButton);
    // The new key goes at the end of its own section, directly above [FTP], and the lines around
    // it stay as they were.
    EXPECT_NE(cfg().find("[HTTP]\r\nRemote file=http://your-web-server.invalid/ip_check.php\r\n"
                         "Private addresses=Vrai\r\n[FTP]"),
              std::string::npos)
        << cfg();

    // Unticked, the key says Faux; a word of the file's own stays while the
    // box is left as it was.
    tested.setValues(ReadConnectionSettings(where));
    EXPECT_TRUE(Child<QCheckBox>(tested, "privateAddresses")->isChecked());
    Child<QCheckBox>(tested, "privateAddresses")->click();
    // "Faux" and not an empty value: once the user has changed the box, the choice is written out.
    EXPECT_EQ(tested.values().privateAddresses, "Faux");
    ConnectionSettings own = Sample();
    own.privateAddresses = "oui";
    tested.setValues(own);
    // "oui" does not count as a yes, so the box is clear, yet the word is returned unchanged
    // because nobody touched the box.
    EXPECT_FALSE(Child<QCheckBox>(tested, "privateAddresses")->isChecked());
    EXPECT_EQ(tested.values().privateAddresses, "oui");
}

// The window takes the size of what it holds, within the screen it opens
// on: the rows scroll where they must, Test, OK and Cancel never do, and no
// text is cut at the side. The same cases run on a screen 1000 pixels high at
// 2x (CTest SettingsWindowFitAt2x).
TEST(SettingsWindowFit, TheWindowFitsItsScreenWithItsButtonsInSight) {
    // This case does not use the fixture, so it has to make the application object itself.
    EnsureApplication();
    const std::string longCause =
        "Login refused by ftp.example:2121 (530 Login incorrect: this account is locked "
        "after three failed log-ins; ask your provider). Check the login and the password.";
    FakeInternet answers;
    // Two failed fetches, for the check page and the second page, each with a long cause, so that
    // the verdicts take up as much room as they can.
    answers.fetches = {FetchResult{false, {}, longCause}, FetchResult{false, {}, longCause}};
    answers.loginChecks = {UploadResult{false, longCause}};
    SettingsWindow tested(answers, answers, AcceptAll);
    ConnectionSettings values = Sample();
    values.secondCheckPageUrl = "http://second.example/ip";
    tested.setValues(values);
    tested.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tested));
    const QByteArray scale = qgetenv("QUORVEL_EXPECT_SCALE");
    if (!scale.isEmpty()) {
        // If the scale factor had no effect, the run at 2x would repeat the normal one and pass
        // without testing anything.
        ASSERT_EQ(tested.devicePixelRatio(), scale.toDouble()) << "the scale did not take";
    }
    // Run once on the fresh window and once with full verdicts, since new texts may change the
    // layout.
    auto check = [&tested](const char* when) {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        // The available area leaves out panels and docks, and the frame includes the title bar, so
        // the whole window has to be within reach of the user.
        const QRect screen = tested.screen()->availableGeometry();
        const QRect frame = tested.frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
            << " on " << screen.width() << "x" << screen.height();
        for (QPushButton* button :
             {Child<QPushButton>(tested, "test"), tested.okButton(), tested.cancelButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(tested.rect().contains(
                QRect(button->mapTo(&tested, QPoint(0, 0)), button->size())));
            // Walks up all the parents: a button inside a scroll area could be moved out of sight,
            // even if it happens to be visible now.
            for (QWidget* up = button->parentWidget(); up != nullptr; up = up->parentWidget()) {
                EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(up), nullptr) << "it scrolls";
            }
        }
        // Each box's text whole, the window's margin beside it.
        const int margin = tested.layout()->contentsMargins().right();
        for (const QCheckBox* box : tested.findChildren<QCheckBox*>()) {
            SCOPED_TRACE(box->text().toStdString());
            // A box narrower than its size hint would show its text cut; the next check keeps its
            // right edge within the margin.
            EXPECT_GE(box->width(), box->sizeHint().width());
            EXPECT_LE(box->mapTo(&tested, QPoint(box->width(), 0)).x(), tested.width() - margin);
        }
    };
    check("as opened");
    Child<QPushButton>(tested, "test")->click();
    ASSERT_FALSE(tested.testRunning());
    // In the run's language (CTest runs this case in French too).
    EXPECT_EQ(LabelText(tested, "ftpVerdict"),
              SettingsWindow::tr("FTP failed: %1").arg(QString::fromStdString(TrCause(longCause))));
    check("after a test whose verdicts fill their room");
}

}  // namespace

namespace {

// The address source and the suffix: chosen in the window, written to the
// file, and each with its own verdict in Test.
TEST_F(SettingsWindowTest, TheSourceAndTheSuffixHaveTheirFieldsAndVerdicts) {
    auto source = std::make_shared<FakeSource>();
    source->answers = {InterfaceHolds("2001:db8:5::17", "ppp0")};
    // The window asks this maker for a source of the chosen kind. A check page has no source
    // object, hence the null; for any other kind the test's own source is shared, so its prepared
    // answer is the one shown.
    window->setSourceMaker([source](SourceKind kind) -> std::shared_ptr<AddressSource> {
        source->sourceKind = kind;
        return kind == SourceKind::CheckPage ? nullptr : source;
    });
    Child<QComboBox>(*window, "source")
        ->setCurrentIndex(Child<QComboBox>(*window, "source")->findData(QByteArray("Interface")));
    // With an interface as the source the URL may stay empty, and the page's verdict further down
    // says so instead of failing.
    Child<QLineEdit>(*window, "url")->clear();
    type(Child<QLineEdit>(*window, "suffix"), "::1234:5678:9abc:def0");
    QTest::mouseClick(Child<QPushButton>(*window, "test"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !window->testRunning(); }, 8000));
    EXPECT_EQ(ShownText(*window, "sourceVerdict").toStdString(),
              "Address source: interface: ppp0 holds 2001:db8:5::17.");
    // The first 64 bits come from the interface's address, 2001:db8:5:0, and the last 64 from the
    // suffix, 1234:5678:9abc:def0. The address's own ending, 17, is dropped.
    EXPECT_EQ(ShownText(*window, "suffixVerdict").toStdString(),
              "IPv6 suffix: the /64 of 2001:db8:5::17 with ::1234:5678:9abc:def0 gives "
              "2001:db8:5:0:1234:5678:9abc:def0.");
    EXPECT_EQ(LabelText(*window, "pageVerdict").toStdString(),
              "Check page: none set; the interface's address is taken as it is.");

    // A suffix that is no interface identifier is refused at OK, in its field.
    type(Child<QLineEdit>(*window, "suffix"), "2001:db8::1");
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 0);
    // The first 30 characters are exactly the section, the key and the refused value; the
    // explanation that follows is left open.
    EXPECT_EQ(ShownText(*window, "message").left(30).toStdString(),
              "[HTTP] IPv6 suffix=2001:db8::1");
    EXPECT_EQ(window->focusWidget(), Child<QLineEdit>(*window, "suffix"));

    type(Child<QLineEdit>(*window, "suffix"), "::1");
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    // The refusal before must not block a corrected value, and the count shows that only this
    // second OK saved.
    EXPECT_EQ(saves, 1);
    const ConnectionSettings read = ReadConnectionSettings(where);
    EXPECT_EQ(read.addressSource, "Interface");
    EXPECT_EQ(read.ipv6Suffix, "::1");
}

}  // namespace
