// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's DNS sections, through the desktop's own wiring on
// offscreen: filled from the settings file, written by OK with the rest of the
// file (only what changed), refused with the field named, their secrets kept
// in a keyring of the test's own, and the dyndns2 section's Test against a
// provider over TLS on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "DesktopRig.h"
#include "WindowsTestSupport.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/ConsoleWiring.h"
#include "desktop/DnsUpdateSection.h"
#include "desktop/Dyndns2Section.h"
#include "desktop/SettingsAndNotifications.h"
#include "desktop/SettingsWindow.h"
#include "desktop/TrayAdapter.h"
#include "fixtures/Dyndns2Server.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"
#include "keyring/SecretService.h"

namespace {

// It has no DNS section and no Keyring line, and it ends with a CRLF, so tests build on it by
// appending whole blocks. Its addresses are on loopback.
const std::string kConfigured =
    "; mine\r\n[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain "
    "Name=127.0.0.1:2121\r\nLogin=u\r\nPassword=p\r\nFTP directory=/\r\n[Settings]\r\nTTimer= "
    "2\r\nMinimize=Faux\r\n";

const std::string kSecret = "c2IpckJ6DT4rIXPwDRI7UZT6";  // base64
// Like kSecret, a string found nowhere else in the settings, so a plain find over a file or
// message shows whether it got in.
const std::string kDynPassword = "dyn-Pw-83kq";

// A keyring of the test's own: what is stored, by server and login. Unarmed,
// it hands every call to the desktop's keyring, so that the other keyring
// tests of this executable keep theirs whichever runs first.
struct FakeKeyring {
    // Guards armed and items, which the tests and the window's keyring calls may touch from
    // different threads. It is not recursive, so nothing may call stored() or the backend while
    // holding it.
    static inline std::mutex mutex;
    static inline bool armed = false;
    static inline std::map<std::pair<std::string, std::string>, std::string> items;

    static const KeyringBackend* Real() { return SecretServiceBackend(); }
    // The backend is a function static, so the pointer stays good to the end of the program. armed
    // is looked at in each call and not here, so the fake can be switched on or off after the
    // pointer was handed out.
    static const KeyringBackend* Source(std::string*) {
        static const KeyringBackend backend{
            [](const std::string& server, const std::string& login, std::string_view secret,
               KeyringUnlock unlock) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!armed) {
                    return Real()->store(server, login, secret, unlock);
                }
                items[{server, login}] = std::string(secret);
                return KeyringOutcome{KeyringStatus::Done, {}};
            },
            [](const std::string& server, const std::string& login, KeyringUnlock unlock,
               SecretText& found) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!armed) {
                    return Real()->lookup(server, login, unlock, found);
                }
                const auto item = items.find({server, login});
                if (item == items.end()) {
                    return KeyringOutcome{KeyringStatus::NotFound, "not there"};
                }
                found = SecretText(item->second);
                return KeyringOutcome{KeyringStatus::Done, {}};
            },
            [](const std::string& server, const std::string& login) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!armed) {
                    return Real()->forget(server, login);
                }
                return items.erase({server, login}) != 0
                           ? KeyringOutcome{KeyringStatus::Done, {}}
                           : KeyringOutcome{KeyringStatus::NotFound, "not there"};
            },
            [](std::chrono::milliseconds bound) {
                const std::lock_guard<std::mutex> lock(mutex);
                return armed || Real()->answers(bound);
            }};
        return &backend;
    }
    // Gives a copy made under the lock, so a test can look through it while jobs still run.
    static std::map<std::pair<std::string, std::string>, std::string> stored() {
        const std::lock_guard<std::mutex> lock(mutex);
        return items;
    }
};

// The desktop's console, its settings window and their wiring, on fakes.
struct Rig : DesktopRig {
    // The order counts: the console and window are wired first, the file is on disk before Load
    // reads it, and openSettings comes last, as settings() and the accessors built on it
    // dereference the window it makes.
    explicit Rig(const std::string& settings) {
        WireConsoleWindow(console, window);
        WriteFileBytes(dir.file("quorvel.cfg"), settings);
        ::chmod(dir.file("quorvel.cfg").c_str(), 0600);
        console.Load();
        control.afterLoad(err);
        control.openSettings();
    }
    SettingsWindow& settings() { return *control.settingsWindow(); }
    DnsUpdateSection& dns() { return *settings().dnsUpdateSection(); }
    Dyndns2Section& dyn() { return *settings().dyndns2Section(); }
    mode_t mode() const {
        struct stat info {};
        ::stat(dir.file("quorvel.cfg").c_str(), &info);
        return info.st_mode & 07777;
    }
};

// Types text into a field as the user does.
void Type(QLineEdit* edit, const std::string& text) {
    // setText emits textChanged but not textEdited, which Qt keeps for the user's own typing, so a
    // slot on textEdited would miss the change without the explicit emit.
    edit->setText(QString::fromStdString(text));
    emit edit->textEdited(edit->text());
}

// TTL and key algorithm are left alone, which is why kDnsBlock has no line for them; FillDyndns2
// leaves out the CA file in the same way.
void FillDns(DnsUpdateSection& dns) {
    Type(dns.serverEdit(), "192.0.2.53");
    Type(dns.zoneEdit(), "example.org");
    Type(dns.nameEdit(), "home.example.org");
    Type(dns.keyNameEdit(), "home-key");
    Type(dns.secretEdit(), kSecret);
}

void FillDyndns2(Dyndns2Section& dyn) {
    Type(dyn.serverEdit(), "https://dyn.example.net");
    Type(dyn.hostnameEdit(), "home.example.org, www.example.org");
    Type(dyn.loginEdit(), "me");
    Type(dyn.passwordEdit(), kDynPassword);
}

// What OK writes after FillDns, byte for byte, and also a ready-made input for other tests.
// kSecret has to be defined above it, as strings at this level are initialised in the order they
// stand in the file.
const std::string kDnsBlock =
    "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\nKey "
    "name=home-key\r\nKey secret=" +
    kSecret + "\r\n";
const std::string kDyndns2Block =
    "[Dyndns2]\r\nServer=https://dyn.example.net\r\nHostname=home.example.org, "
    "www.example.org\r\nLogin=me\r\nPassword=" +
    kDynPassword + "\r\n";

TEST(SettingsTargets, TheSectionsShowWhatTheFileHolds) {
    // TTL and Key algorithm follow kDnsBlock with no header between, so they belong to [DNS
    // update]. The [Dyndns2] block has both Keyring=Vrai and a Password line, to show which of
    // them counts.
    Rig rig(kConfigured + kDnsBlock + "TTL=300\r\nKey algorithm=hmac-sha512\r\n" +
            "[Dyndns2]\r\nServer=https://dyn.example.net\r\nHostname=home.example.org\r\n"
            "Login=me\r\nKeyring=Vrai\r\nPassword=stale\r\nCA file=/etc/ca.pem\r\n");
    EXPECT_TRUE(rig.settings().isVisible());
    EXPECT_TRUE(rig.dns().isVisibleTo(&rig.settings()));
    EXPECT_TRUE(rig.dyn().isVisibleTo(&rig.settings()));
    EXPECT_EQ(rig.dns().serverEdit()->text(), "192.0.2.53");
    EXPECT_EQ(rig.dns().ttlEdit()->text(), "300");
    EXPECT_EQ(rig.dns().algorithmBox()->currentText(), "hmac-sha512");
    EXPECT_EQ(rig.dns().secretEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rig.dns().secretEdit()->text().toStdString(), kSecret);
    EXPECT_FALSE(rig.dns().keyringBox()->isChecked());
    EXPECT_EQ(rig.dyn().serverEdit()->text(), "https://dyn.example.net");
    EXPECT_EQ(rig.dyn().hostnameEdit()->text(), "home.example.org");
    EXPECT_EQ(rig.dyn().loginEdit()->text(), "me");
    // Kept in the keyring: the stale line of the file is not the password.
    EXPECT_TRUE(rig.dyn().keyringBox()->isChecked());
    EXPECT_EQ(rig.dyn().passwordEdit()->text(), "");
    EXPECT_EQ(rig.dyn().passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rig.dyn().caFileEdit()->text(), "/etc/ca.pem");
}

TEST(SettingsTargets, OkWritesTheBlocksTheUserFilledInAndNothingElse) {
    // file is the whole expected content and not just the new part: a filled block goes after all
    // that was there, [DNS update] before [Dyndns2], and the row with neither must give back the
    // same bytes.
    const struct Row {
        const char* name;
        bool dns;
        bool dyndns2;
        std::string file;  // after OK
    } rows[] = {
        {"neither", false, false, kConfigured},
        {"only DNS update", true, false, kConfigured + kDnsBlock},
        {"only dyndns2", false, true, kConfigured + kDyndns2Block},
        {"both", true, true, kConfigured + kDnsBlock + kDyndns2Block},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(kConfigured);
        if (row.dns) {
            FillDns(rig.dns());
        }
        if (row.dyndns2) {
            FillDyndns2(rig.dyn());
        }
        rig.settings().okButton()->click();
        ASSERT_FALSE(rig.settings().isVisible())
            << ShownText(rig.settings(), "message").toStdString();
        EXPECT_EQ(rig.config(), row.file);
        EXPECT_EQ(rig.mode(), 0600u);
        // In use at once.
        EXPECT_EQ(rig.console.settings.dnsUpdate.configured(), row.dns);
        EXPECT_EQ(rig.console.settings.dyndns2.set(), row.dyndns2);
    }
}

TEST(SettingsTargets, ValuesLeftAsTheyWereAreNotRewritten) {
    // Blanks, letter case and a key of the user's own, as hand-edited.
    const std::string file =
        kConfigured +
        "[dns update]\r\nserver = 192.0.2.53\r\nZone=example.org\r\n"
        "Name=home.example.org\r\nKey name=home-key\r\nKey secret=" +
        kSecret + "\r\nmine=1\r\n" + "[Dyndns2]\r\nServer=https://dyn.example.net\r\n" +
        "Hostname = home.example.org\r\nLogin=me\r\nPassword=" + kDynPassword + "\r\n";
    // Nothing was typed, so OK has to give back the file byte for byte, odd spacing and the
    // unknown key included.
    Rig rig(file);
    rig.settings().okButton()->click();
    ASSERT_FALSE(rig.settings().isVisible()) << ShownText(rig.settings(), "message").toStdString();
    EXPECT_EQ(rig.config(), file);

    // One value changed: that line alone.
    Rig again(file);
    // The TTL has no line yet and gets one at the end of its section; the host name has one and is
    // replaced in place.
    Type(again.dns().ttlEdit(), "120");
    Type(again.dyn().hostnameEdit(), "www.example.org");
    again.settings().okButton()->click();
    ASSERT_FALSE(again.settings().isVisible())
        << ShownText(again.settings(), "message").toStdString();
    // The expected text is made from the old: 8 is the length of mine=1 with its CRLF, 27 that of
    // the host name line without one. The rewritten line loses its blanks around the equals sign,
    // while the untouched server line above keeps them.
    std::string changed = file;
    changed.replace(changed.find("mine=1\r\n"), 8, "mine=1\r\nTTL=120\r\n");
    changed.replace(changed.find("Hostname = home.example.org"), 27, "Hostname=www.example.org");
    EXPECT_EQ(again.config(), changed);
}

TEST(SettingsTargets, AValueAnUpdateWouldRefuseIsRefusedAtItsField) {
    // Each row spoils one value of a file that is otherwise valid, so the refusal can come from
    // that field alone.
    const struct Row {
        const char* name;
        std::function<void(Rig&)> change;
        const char* field;  // object name
        const char* said;
    } rows[] = {
        {"dyndns2 server not https",
         [](Rig& r) { Type(r.dyn().serverEdit(), "http://dyn.example.net"); }, "dyndns2Server",
         "dyndns2 Server"},
        {"dyndns2 host name", [](Rig& r) { Type(r.dyn().hostnameEdit(), "home..example.org"); },
         "dyndns2Hostname", "[Dyndns2] Hostname"},
        {"secret not base64", [](Rig& r) { Type(r.dns().secretEdit(), "not base64!"); },
         "dnsKeySecret", "The key secret is not base64"},
        {"TTL not a number", [](Rig& r) { Type(r.dns().ttlEdit(), "soon"); }, "dnsTtl",
         "The TTL is not a number"},
        {"unknown algorithm",
         [](Rig& r) {
             // On a box that is not editable setCurrentText selects only an entry the list has, so
             // the unknown name is added first.
             r.dns().algorithmBox()->addItem("hmac-md5");
             r.dns().algorithmBox()->setCurrentText("hmac-md5");
         },
         "dnsKeyAlgorithm", "The key algorithm \"hmac-md5\" is not one of"},
        {"a line break", [](Rig& r) { Type(r.dyn().loginEdit(), "me\nyou"); }, "dyndns2Login",
         "The dyndns2 login holds a line break"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = kConfigured + kDnsBlock + kDyndns2Block;
        Rig rig(file);
        row.change(rig);
        rig.settings().okButton()->click();
        EXPECT_TRUE(rig.settings().isVisible());
        const std::string message = ShownText(rig.settings(), "message").toStdString();
        EXPECT_NE(message.find(row.said), std::string::npos) << message;
        EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
        EXPECT_EQ(message.find(kDynPassword), std::string::npos) << message;
        // Asserted before the name is read, as objectName on a null pointer would crash the
        // executable and not just fail the row.
        ASSERT_NE(rig.settings().focusWidget(), nullptr);
        EXPECT_EQ(rig.settings().focusWidget()->objectName().toStdString(), row.field);
        EXPECT_EQ(rig.config(), file);
    }
}

// The FTP password stays in the file: only the sections' boxes are ticked.
const std::string kFtpInFile = [] {
    std::string file = kConfigured;
    // Put in front of [Settings], the line becomes the last of [FTP]. With the choice stated
    // there, the probe does not tick the FTP box, so the keyring holds only the sections' secrets.
    file.insert(file.find("[Settings]"), "Keyring=Faux\r\n");
    return file;
}();

// The source is installed once for the suite and stays installed; what changes per test is armed.
// SetUp also empties items, which are static and would carry over from the test before, and
// TearDown hands the calls back to the desktop's keyring.
class SettingsTargetsKeyring : public testing::Test {
  protected:
    static void SetUpTestSuite() { SetKeyringBackendSource(FakeKeyring::Source); }
    void SetUp() override {
        const std::lock_guard<std::mutex> lock(FakeKeyring::mutex);
        FakeKeyring::armed = true;
        FakeKeyring::items.clear();
    }
    void TearDown() override {
        const std::lock_guard<std::mutex> lock(FakeKeyring::mutex);
        FakeKeyring::armed = false;
    }
};

TEST_F(SettingsTargetsKeyring, TheBoxesKeepBothSecretsInTheKeyringAndNoneInTheFile) {
    Rig rig(kFtpInFile + kDnsBlock + kDyndns2Block);
    rig.dns().keyringBox()->click();
    rig.dyn().keyringBox()->click();
    rig.settings().okButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !rig.settings().isVisible(); }, 10000))
        << ShownText(rig.settings(), "message").toStdString();
    const auto stored = FakeKeyring::stored();
    // The pair is server and login: for a DNS update dns: before the server, with the key's name
    // as the login; for dyndns2 the Server value as it stands. at throws on a missing pair, which
    // fails the test.
    EXPECT_EQ(stored.at({"dns:192.0.2.53", "home-key"}), kSecret);
    EXPECT_EQ(stored.at({"https://dyn.example.net", "me"}), kDynPassword);
    const std::string file = rig.config();
    EXPECT_EQ(file.find(kSecret), std::string::npos) << file;
    EXPECT_EQ(file.find(kDynPassword), std::string::npos) << file;
    EXPECT_NE(file.find("Key name=home-key\r\nKeyring=Vrai\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Login=me\r\nKeyring=Vrai\r\n"), std::string::npos) << file;
    EXPECT_EQ(rig.mode(), 0600u);
    EXPECT_EQ(rig.err.str().find(kSecret), std::string::npos);
    // The targets in use look them up there.
    EXPECT_TRUE(rig.console.settings.dnsUpdate.secretInKeyring());
    EXPECT_TRUE(rig.console.settings.dyndns2.passwordInKeyring());
}

TEST_F(SettingsTargetsKeyring, UntickedTheSecretsComeBackIntoTheFile) {
    {
        // The inner block frees the lock before the Rig is made; the window's keyring calls take
        // the same mutex and would hang on it otherwise.
        const std::lock_guard<std::mutex> lock(FakeKeyring::mutex);
        FakeKeyring::items[{"dns:192.0.2.53", "home-key"}] = kSecret;
        FakeKeyring::items[{"https://dyn.example.net", "me"}] = kDynPassword;
    }
    const std::string inKeyring =
        kFtpInFile +
        "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\nKey "
        "name=home-key\r\nKeyring=Vrai\r\n[Dyndns2]\r\nServer=https://dyn.example.net\r\n"
        "Hostname=home.example.org\r\nLogin=me\r\nKeyring=Vrai\r\n";
    Rig rig(inKeyring);
    EXPECT_TRUE(rig.dns().keyringBox()->isChecked());
    // The field is empty though a secret is stored, so on OK the text for the file can come only
    // from a lookup.
    EXPECT_EQ(rig.dns().secretEdit()->text(), "");
    rig.dns().keyringBox()->click();
    rig.dyn().keyringBox()->click();
    rig.settings().okButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !rig.settings().isVisible(); }, 10000))
        << ShownText(rig.settings(), "message").toStdString();
    const std::string file = rig.config();
    EXPECT_NE(file.find("Keyring=Faux\r\nKey secret=" + kSecret + "\r\n"), std::string::npos)
        << file;
    EXPECT_NE(file.find("Keyring=Faux\r\nPassword=" + kDynPassword + "\r\n"), std::string::npos)
        << file;
    EXPECT_TRUE(WaitFor([] { return FakeKeyring::stored().empty(); }, 10000));
}

TEST_F(SettingsTargetsKeyring, TickedWithNoSecretAnywhereOkSaysWhatToEnter) {
    Rig rig(kFtpInFile);
    // All but the secret is filled in, so its lack is the only thing OK can object to.
    FillDns(rig.dns());
    Type(rig.dns().secretEdit(), "");
    rig.dns().keyringBox()->click();
    rig.settings().okButton()->click();
    EXPECT_TRUE(rig.settings().isVisible());
    EXPECT_EQ(ShownText(rig.settings(), "message").toStdString(),
              "Enter the DNS update's key secret to keep in the keyring.");
    EXPECT_EQ(rig.settings().focusWidget(), rig.dns().secretEdit());
    EXPECT_EQ(rig.config(), kFtpInFile);
    EXPECT_TRUE(FakeKeyring::stored().empty());
}

// Filling the sections leaves the FTP password's box to the keyring's probe.
TEST_F(SettingsTargetsKeyring, AKeyringThatAnswersStillTicksTheFtpBox) {
    // kConfigured and not kFtpInFile: with no Keyring line under [FTP] the box is open to the
    // probe, which the armed fake answers with yes.
    Rig rig(kConfigured);
    EXPECT_TRUE(
        WaitFor([&] { return Child<QCheckBox>(rig.settings(), "keyring")->isChecked(); }, 10000));
    // Looked at after the FTP box was ticked, so the probe has surely reported by then.
    EXPECT_FALSE(rig.dns().keyringBox()->isChecked());
    EXPECT_FALSE(rig.dyn().keyringBox()->isChecked());
}

// The dyndns2 section's Test: the check --check makes, over TLS with the
// certificate verified and no credentials sent.
TEST(Dyndns2SectionTest, TestSaysWhetherTheServerAnswersOverVerifiedTls) {
    EnsureApplication();
    TempDir keys;
    // Two certificate authorities: the provider serves the first one's certificate, so the
    // second's CA file is well formed but vouches for another server.
    const SignedCertificate pki = MakeSignedCertificate(keys, "provider");
    const SignedCertificate other = MakeSignedCertificate(keys, "other");
    Dyndns2TestServer provider(pki.server);
    int runs = 0;
    // The runner does the work at once but hands the result over from a zero timer, so done runs
    // in a later pass of the event loop, after the click has returned. runs counts the calls for
    // the check at the end.
    Dyndns2Section section(
        [&runs](std::function<UploadResult()> work, std::function<void(UploadResult)> done) {
            ++runs;
            const UploadResult result = work();
            QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
        });
    const struct {
        const char* name;
        std::string server;
        std::string caFile;
        bool worked;
        std::string said;
    } rows[] = {
        {"its CA", provider.url(), pki.ca, true,
         "The server answers over verified TLS; the log-in is proved only by the first update."},
        {"another CA", provider.url(), other.ca, false, "Certificate not trusted for 127.0.0.1:"},
        {"not https", "http://127.0.0.1:" + std::to_string(provider.port()), pki.ca, false,
         "The dyndns2 Server"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Dyndns2Settings values;
        values.server = row.server;
        values.hostname = "home.example.org";
        // The section is given the provider's real credentials, so that an auth of none below
        // shows they were held back and not merely missing.
        values.login = provider.login();
        values.password = provider.password();
        values.caFile = row.caFile;
        section.setValues(values);
        // The provider's requests add up across rows, so only those from this index on belong to
        // this row.
        const std::size_t before = provider.requests().size();
        section.testButton()->click();
        // A verdict left from the row before would not pass: worked or the start of the text
        // differs from one row to the next.
        ASSERT_TRUE(WaitFor([&] { return section.worked().has_value(); }, 20000)) << "no verdict";
        EXPECT_EQ(*section.worked(), row.worked) << section.verdict().toStdString();
        EXPECT_EQ(section.verdict().toStdString().rfind(row.said, 0), 0u)
            << section.verdict().toStdString();
        EXPECT_EQ(section.verdict().toStdString().find(provider.password()), std::string::npos);
        for (std::size_t i = before; i < provider.requests().size(); ++i) {
            EXPECT_EQ(provider.requests()[i].auth, "none");
            EXPECT_EQ(provider.requests()[i].target, "/");
        }
    }
    // One run a row, so the address that is not https is refused through the same job and not
    // before it.
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(provider.updates().empty());  // the test changes nothing
}

}  // namespace
