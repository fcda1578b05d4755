// SPDX-License-Identifier: GPL-3.0-or-later
// How each publication target stands on the console, in the tray tip and in
// the notifications, and how often its failures reach the log: the real
// targets of the settings on the fakes (a DNS update whose settings cannot
// make a request, a dyndns2 provider that its mark answers for), and the
// real dyndns2 provider on 127.0.0.1 for a fatal reply.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/CheckNotifications.h"
#include "base/FileIO.h"
#include "config/Dyndns2Settings.h"
#include "fixtures/Dyndns2Server.h"
#include "fixtures/FakePorts.h"
#include "fixtures/LoopbackConsole.h"
#include "fixtures/Servers.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"
#include "net/Dyndns2Mark.h"
#include "net/Dyndns2Target.h"
#include "net/FtpFileTarget.h"
#include "ui/ModuleIconTray.h"

namespace {

constexpr const char* kAddress = "198.51.100.20";

// A DNS update that cannot be sent: its key has no secret.
const std::string kDnsUpdate =
    "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\n"
    "Key name=home-key\r\n";
const std::string kDyndns2 =
    "[Dyndns2]\r\nServer=https://members.example/\r\nHostname=home.example.org\r\n"
    "Login=me\r\nPassword=pw\r\n";

// A mark that says the provider holds kAddress for these settings already,
// so the publication to it succeeds without a request.
void MarkDyndns2UpToDate(const TempDir& dir, const std::string& settingsFile) {
    Dyndns2Mark mark;
    mark.settings = Dyndns2SettingsKey(
        Dyndns2RequestOf(ReadDyndns2Settings(settingsFile), KeyringUnlock::Never));
    mark.address = kAddress;
    mark.verdict = Dyndns2Verdict::Done;
    mark.at = static_cast<std::int64_t>(std::time(nullptr));
    ASSERT_TRUE(WriteFileAtomically(dir.file("IP_Actu.dyndns2.mark"), Dyndns2MarkText(mark),
                                    NewFileMode::OwnerOnly));
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

struct RecordingNotifier : Notifier {
    std::vector<Notification> sent;
    void notify(const Notification& n) override { sent.push_back(n); }
};

// What names a target never carries a log-in or a password from the settings.
TEST(TargetLines, ATargetsNameIsItsHostAlone) {
    const struct {
        std::string server;
        std::string name;
    } rows[] = {
        {"https://members.example/", "members.example"},
        {"https://me:secret-pw@dyn.example.net:8443/nic?x=1", "dyn.example.net"},
        {"https://[2001:db8::1]:443/", "[2001:db8::1]"},
        {"dyn.example.net", "dyn.example.net"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Dyndns2ServerHost(row.server), row.name) << row.server;
    }
    FakeInternet internet;
    UploadRequest account;
    account.host = "sftp://files.example.org:2222";
    EXPECT_EQ(FtpFileTarget(account, internet).name(), "files.example.org");
    // A Domain Name that cannot be read is not shown at all.
    account.host = "ftp://me:secret-pw@files.example.org";
    EXPECT_EQ(FtpFileTarget(account, internet).name(), "");
}

TEST(TargetLines, OneLinePerTargetOnlyWhenTheAddressGoesBeyondTheFtpFile) {
    const struct {
        const char* name;
        std::string blocks;
        std::vector<TargetLine> lines;
    } cases[] = {
        {"FTP file alone", "", {}},
        {"with a DNS update",
         kDnsUpdate,
         {{.kind = "FTP", .name = "ftp.example.org", .published = kAddress},
          {.kind = "DNS update",
           .name = "home.example.org",
           .failureCause = "The key secret is missing."}}},
        {"with dyndns2",
         kDyndns2,
         {{.kind = "FTP", .name = "ftp.example.org", .published = kAddress},
          {.kind = "dyndns2", .name = "members.example", .published = kAddress}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ConsoleRig rig(dir.path());
        const std::string settings = SettingsText{.host = "ftp.example.org"}.text() + c.blocks;
        rig.writeSettings(settings);
        MarkDyndns2UpToDate(dir, settings);
        rig.internet.answer(kAddress);
        rig.console.Load();
        rig.console.CommandStart_Click();

        const ConsoleControls& drawn = rig.window.drawn;
        EXPECT_EQ(drawn.LabelIpCaption, kAddress);
        ASSERT_EQ(drawn.TargetLines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(drawn.TargetLines[i].kind, c.lines[i].kind);
            EXPECT_EQ(drawn.TargetLines[i].name, c.lines[i].name);
            EXPECT_EQ(drawn.TargetLines[i].published, c.lines[i].published);
            if (c.lines[i].failureCause.empty()) {
                EXPECT_EQ(drawn.TargetLines[i].failureCause, "");
            } else {
                EXPECT_NE(drawn.TargetLines[i].failureCause.find("key secret"), std::string::npos)
                    << drawn.TargetLines[i].failureCause;
            }
        }
        // The FTP file's own places say what they always said.
        EXPECT_EQ(drawn.UploadFailureCause, "");
        rig.console.endSession();
    }
}

TEST(TargetLines, TheTrayTipAndTheNotificationNameTheTargetThatFailed) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    rig.writeSettings(SettingsText{.host = "ftp.example.org"}.text() + kDnsUpdate);
    RecordingNotifier desktop;
    CheckNotifications notifications(desktop);
    rig.console.setObserver(&notifications);
    rig.internet.answer(kAddress);
    rig.console.Load();
    rig.console.CommandStart_Click();

    const std::string tip = TipText(TrayIcon);
    EXPECT_EQ(tip.rfind("Quorvel - ON\r\nDNS update home.example.org failed ", 0), 0u) << tip;
    // The FTP file's news comes first and reads as it always did; the DNS
    // update's failure names it.
    ASSERT_EQ(desktop.sent.size(), 2u);
    EXPECT_EQ(desktop.sent[0].title, "Quorvel: public address published");
    EXPECT_EQ(desktop.sent[0].body, "The public address 198.51.100.20 was published.");
    EXPECT_EQ(desktop.sent[1].title, "Quorvel: publication failed");
    EXPECT_EQ(desktop.sent[1].body.rfind("DNS update home.example.org: The public address "
                                         "198.51.100.20 was not published. ",
                                         0),
              0u)
        << desktop.sent[1].body;
    rig.console.endSession();
}

TEST(TargetLines, NotificationsNameATargetOtherThanTheFtpFile) {
    RecordingNotifier desktop;
    CheckNotifications rules(desktop);
    rules.setKnownAddress("192.0.2.1");
    rules.targetStarted("dyndns2 members.example");
    rules.addressPublished("192.0.2.2");
    rules.targetStarted({});
    rules.uploadFailed("192.0.2.3", "the FTP server refused the log-in");
    ASSERT_EQ(desktop.sent.size(), 2u);
    EXPECT_EQ(desktop.sent[0].title, "Quorvel: new public address");
    EXPECT_EQ(desktop.sent[0].body,
              "dyndns2 members.example: The public address changed from 192.0.2.1 to "
              "192.0.2.2 and was published.");
    EXPECT_EQ(desktop.sent[1].title, "Quorvel: upload failed");
    EXPECT_EQ(desktop.sent[1].body,
              "The public address changed from 192.0.2.2 to 192.0.2.3 but was not published. "
              "The FTP server refused the log-in.");
}

TEST(TargetLines, SettingsThatCannotMakeAnUpdateAreLoggedOnceNotAtEveryCheck) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    rig.writeSettings(SettingsText{.host = "ftp.example.org", .settings = "TTimer=2\r\n"}.text() +
                      kDnsUpdate);
    rig.internet.answer(kAddress);
    rig.console.Load();
    rig.console.CommandStart_Click();
    // Start's check: the entry, and Start's own repeat of it.
    EXPECT_EQ(Count(rig.console.LogDirect, "Erreur DNS update !"), 2) << rig.console.LogDirect;
    for (int check = 0; check < 4; ++check) {
        Ticks(rig.console, 120);
    }
    EXPECT_EQ(Count(rig.console.LogDirect, "Erreur DNS update !"), 2) << rig.console.LogDirect;
    EXPECT_EQ(Count(rig.console.LogDirect, "Erreur transfert !"), 0) << rig.console.LogDirect;
    EXPECT_TRUE(rig.console.uploadPending());
    ASSERT_EQ(rig.window.drawn.TargetLines.size(), 2u);
    EXPECT_NE(rig.window.drawn.TargetLines[1].failureCause, "");

    // Other settings that still cannot serve are a new failure: logged once.
    rig.console.settings.dnsUpdate.keySecret = "not base64!";
    Ticks(rig.console, 120);
    Ticks(rig.console, 120);
    EXPECT_EQ(Count(rig.console.LogDirect, "Erreur DNS update !"), 3) << rig.console.LogDirect;
    rig.console.endSession();
}

TEST(TargetLines, ABlockedDyndns2ProviderIsLoggedOnceThenAgainAfterItsSettingsChange) {
    LoopbackDyndns2 dyndns2;
    Dyndns2TestServer& provider = dyndns2.provider;
    provider.reply("home.example.org", "abuse");
    LoopbackConsole loop;
    FormConsole& console = loop.console;
    loop.writeSettings("TTimer=2\r\n", dyndns2.section());
    console.Load();
    console.CommandStart_Click();
    ASSERT_EQ(provider.updates().size(), 1u);
    // The entry, and Start's own repeat of it.
    EXPECT_EQ(Count(console.LogDirect, "Erreur dyndns2 !"), 2) << console.LogDirect;

    // Blocked: each check leaves it owed, and neither asks nor logs again.
    for (int check = 0; check < 3; ++check) {
        Ticks(console, 120);
    }
    EXPECT_EQ(provider.updates().size(), 1u);
    EXPECT_EQ(Count(console.LogDirect, "Erreur dyndns2 !"), 2) << console.LogDirect;
    EXPECT_TRUE(console.uploadPending());
    ASSERT_EQ(loop.rig.window.drawn.TargetLines.size(), 2u);
    EXPECT_NE(loop.rig.window.drawn.TargetLines[1].failureCause.find("No update is sent until"),
              std::string::npos)
        << loop.rig.window.drawn.TargetLines[1].failureCause;
    EXPECT_NE(TipText(TrayIcon).find("dyndns2 127.0.0.1 failed"), std::string::npos)
        << TipText(TrayIcon);

    // New settings are asked at once, and their fatal reply is logged.
    console.settings.dyndns2.login = provider.login() + "x";
    Ticks(console, 120);
    Ticks(console, 120);
    EXPECT_EQ(provider.updates().size(), 2u);
    EXPECT_EQ(Count(console.LogDirect, "Erreur dyndns2 !"), 3) << console.LogDirect;
    console.endSession();
}

}  // namespace
