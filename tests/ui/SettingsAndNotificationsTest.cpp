// SPDX-License-Identifier: GPL-3.0-or-later
// The console window with what puts the user in control: Settings, Check now
// and Notifications in the menus, the first-run welcome, the cause as the
// address label's tooltip, the keyboard, and text that stays readable on a
// dark palette. Real windows on offscreen, fakes behind the other ports.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopRig.h"
#include "WindowsTestSupport.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/ConsoleWiring.h"
#include "desktop/Contrast.h"
#include "desktop/SettingsAndNotifications.h"
#include "desktop/SettingsWindow.h"
#include "desktop/TrayAdapter.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// Settings text of a configured start: it names both a check page and an FTP host, so the start
// opens no settings window and writes nothing to err. The space in "TTimer= 2" must not matter, as
// the settings window reads it back as 2 minutes. No Notify key is given, which is how the
// notification test sees the default.
const std::string kConfigured =
    "[HTTP]\r\nRemote file=http://127.0.0.1:9/ip\r\n[FTP]\r\nDomain Name=127.0.0.1:2121\r\n"
    "Login=u\r\nPassword=p\r\nFTP directory=/\r\n[Settings]\r\nTTimer= 2\r\nMinimize=Faux\r\n";

// The console, its window and its tray as a start would join them. The wiring is done in the
// constructor so that what Load() sets already reaches the window and the tray.
struct Rig : DesktopRig {
    Rig() {
        WireConsoleWindow(console, window);
        WireTray(console, tray, window);
    }
    // An empty string writes no file at all, so the start that follows is a first run; a test that
    // needs an existing file of zero bytes has to write it itself. Load() comes before afterLoad()
    // because the second reacts to what the first found, opening the settings and writing guidance
    // to err where needed.
    void load(const std::string& settings) {
        if (!settings.empty()) {
            WriteFileBytes(dir.file("quorvel.cfg"), settings);
        }
        console.Load();
        control.afterLoad(err);
    }
    // Looks among all descendants of the window, which takes in the entries of the tray's menu as
    // well as those of the menu bar. A name not found is reported here but still returned as null.
    QAction* action(const char* name) {
        auto* found = window.findChild<QAction*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Unlike action(), a name not found gives null without reporting a failure.
    template <typename T>
    T* find(const char* name) {
        return window.findChild<T*>(name);
    }
    // Key events and QApplication::focusWidget() depend on an active window, so the keyboard tests
    // call this first. The window must be shown before it can be activated, and the wait gives
    // false if activation does not come in time.
    bool activate() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

TEST(UserControlMenus, SettingsOpensTheWindowFilledFromTheFileFromBothMenus) {
    for (const char* item : {"MenuSettings", "mPopSettings"}) {
        SCOPED_TRACE(item);
        // A fresh rig for each entry: a window already opened through the first menu would let the
        // second pass without doing anything.
        Rig rig;
        rig.load(kConfigured);
        EXPECT_EQ(rig.control.settingsWindow(), nullptr);  // a configured start opens nothing
        rig.action(item)->trigger();
        SettingsWindow* settings = rig.control.settingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_EQ(Child<QLineEdit>(*settings, "url")->text(), "http://127.0.0.1:9/ip");
        EXPECT_EQ(Child<QLineEdit>(*settings, "host")->text(), "127.0.0.1:2121");
        EXPECT_EQ(settings->values().intervalMinutes, 2);
    }
}

TEST(UserControlMenus, SavedSettingsTakeEffectAtOnce) {
    Rig rig;
    rig.load(kConfigured);
    rig.action("MenuSettings")->trigger();
    SettingsWindow* settings = rig.control.settingsWindow();
    Child<QLineEdit>(*settings, "url")->setText("http://127.0.0.1:10/new");
    Child<QLineEdit>(*settings, "host")->setText("127.0.0.1:2222");
    Child<QComboBox>(*settings, "interval")->setCurrentIndex(1);  // 10 minutes
    // The file still holds the 2 minutes and the old addresses until this click. OK saves the
    // fields, hides the window and applies the values to the running console, and the checks below
    // look at each of these in turn.
    settings->okButton()->click();
    EXPECT_FALSE(settings->isVisible());
    EXPECT_NE(rig.config().find("Remote file=http://127.0.0.1:10/new\r\n"), std::string::npos);
    EXPECT_TRUE(rig.action("timing10")->isChecked());
    // No restart: the next check asks the new page and uploads to the new host.
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(rig.internet.fetchedUrls.back(), "http://127.0.0.1:10/new");
    // The upload is recorded by the fake in place of a real transfer. An empty list has no last
    // element, so the test stops here rather than read one.
    ASSERT_FALSE(rig.internet.uploadCalls.empty());
    EXPECT_EQ(rig.internet.uploadCalls.back().host, "127.0.0.1:2222");
}

TEST(UserControlMenus, TheSettingsTestLogsInAsTheUploadWould) {
    Rig rig;
    rig.load(kConfigured);
    rig.action("MenuSettings")->trigger();
    SettingsWindow* settings = rig.control.settingsWindow();
    // Typed but not saved: the file still says Login=u. The test button must take the fields as
    // they stand, so the request carries "typed", while the untouched host still comes from the
    // file.
    Child<QLineEdit>(*settings, "login")->setText("typed");
    Child<QLineEdit>(*settings, "caFile")->setText(QString::fromStdString(rig.dir.file("ca.pem")));
    Child<QComboBox>(*settings, "passive")->setCurrentIndex(1);  // passive
    Child<QPushButton>(*settings, "test")->click();
    ASSERT_EQ(rig.internet.loginCheckCalls.size(), 1u);
    const UploadRequest& asked = rig.internet.loginCheckCalls[0];
    EXPECT_EQ(asked.user, "typed");
    EXPECT_EQ(asked.host, "127.0.0.1:2121");
    EXPECT_EQ(asked.caFile, rig.dir.file("ca.pem"));
    EXPECT_EQ(asked.passive, std::optional<bool>(true));
    // SFTP host keys are pinned where the uploads keep them.
    EXPECT_EQ(asked.knownHostsPath, rig.dir.file("quorvel known_hosts"));

    // Saved, the uploads use them at once.
    settings->okButton()->click();
    // The request is built anew from the console after OK, so it shows what the next upload would
    // use. Index 1 of the list becomes an optional holding true there, and "Passive=Vrai" in the
    // file.
    EXPECT_EQ(rig.console.uploadRequest().caFile, rig.dir.file("ca.pem"));
    EXPECT_EQ(rig.console.uploadRequest().passive, std::optional<bool>(true));
    EXPECT_NE(rig.config().find("Passive=Vrai\r\n"), std::string::npos);
}

TEST(UserControlMenus, ASettingsFileOthersMayReadIsKeptButNamed) {
    Rig rig;
    rig.load(kConfigured);
    // The mode is changed after load(), which writes the file, and before OK, so that the save is
    // what meets a file readable by others.
    ASSERT_EQ(::chmod(rig.dir.file("quorvel.cfg").c_str(), 0644), 0);
    rig.action("MenuSettings")->trigger();
    ::testing::internal::CaptureStderr();
    // The warning goes to the process's standard error and not to rig.err, hence the capture,
    // which starts just before the click so that it holds only what the save says.
    rig.control.settingsWindow()->okButton()->click();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("other users may read it (mode 0644); chmod 600 it"), std::string::npos)
        << said;
    struct stat info {};
    ASSERT_EQ(::stat(rig.dir.file("quorvel.cfg").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100644 becomes 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);  // the mode is the user's choice
}

TEST(UserControlMenus, CheckNowFromBothMenusChecks) {
    Rig rig;
    rig.load(kConfigured);
    rig.action("MenuCheckNow")->trigger();  // stopped: acts as Start
    EXPECT_EQ(rig.find<QPushButton>("CommandStart")->text(), "Stop");
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u);
    rig.action("mPopCheckNow")->trigger();  // running: the periodic check now
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 2u);
    EXPECT_EQ(rig.console.Compteur, 0);
}

TEST(UserControlFirstRun, PlaceholdersOpenTheSettingsAndSaySo) {
    Rig rig;
    rig.load("");  // an empty program directory: the first run writes the placeholders
    SettingsWindow* settings = rig.control.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // The placeholders show as empty fields with their hints.
    EXPECT_EQ(Child<QLineEdit>(*settings, "url")->text(), "");
    EXPECT_EQ(Child<QLineEdit>(*settings, "host")->text(), "");
    EXPECT_FALSE(Child<QLineEdit>(*settings, "url")->placeholderText().isEmpty());
    // The tip has the state on its first line and the reason on a second. Once the settings are
    // complete only the first line is left, as checked further down.
    EXPECT_EQ(rig.tray.tip().toStdString(), "Quorvel - OFF\nQuorvel is not configured yet");
    EXPECT_NE(rig.err.str().find("Quorvel is not configured yet"), std::string::npos);
    EXPECT_NE(rig.err.str().find(rig.dir.file("quorvel.cfg")), std::string::npos);
    EXPECT_FALSE(rig.window.isVisible()) << "the first run starts in the tray";

    // An OK that leaves the server a placeholder keeps the console hidden.
    Child<QLineEdit>(*settings, "url")->setText("http://127.0.0.1:9/ip");
    // Only the check page is filled in at this point, so the settings are saved but still
    // incomplete.
    settings->okButton()->click();
    EXPECT_FALSE(rig.window.isVisible());
    // OK hid the window without destroying it, and openSettings() shows the same one again, so the
    // pointer taken at the start stays good for the rest of the test.
    rig.control.openSettings();
    Child<QLineEdit>(*settings, "host")->setText("127.0.0.1:2121");
    settings->okButton()->click();
    EXPECT_EQ(rig.tray.tip().toStdString(), "Quorvel - OFF");
    // The OK that completes them shows the console with Start ready, and
    // nothing is sent before the user presses it.
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_EQ(rig.console.controls.CommandStartCaption, "Start");
    EXPECT_TRUE(rig.console.controls.CommandStartEnabled);
    // The list covers the whole test, so neither the start nor either of the two saves has made a
    // check.
    EXPECT_TRUE(rig.internet.fetchedUrls.empty());

    // Later saves leave the console where it is.
    rig.window.hide();
    rig.control.openSettings();
    settings->okButton()->click();
    EXPECT_FALSE(rig.window.isVisible());
}

TEST(UserControlFirstRun, AFileThatNamesNoConnectionGetsTheFirstRunsGuidance) {
    // Files that exist but name neither a check page nor an FTP host. They are told apart from a
    // missing file by the message in err and by their bytes, which the start must not replace with
    // placeholders.
    const struct {
        const char* name;
        std::string file;
    } rows[] = {
        {"empty", ""},
        {"only [Settings]", "[Settings]\r\nMinimize=Vrai\r\n"},
        {"a login but no check page and no FTP host", "[FTP]\r\nLogin=me\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // Written directly and not through load(), which would skip the file of the "empty" row
        // and turn it into an ordinary first run.
        WriteFileBytes(rig.dir.file("quorvel.cfg"), row.file);
        rig.console.Load();
        rig.control.afterLoad(rig.err);
        SettingsWindow* settings = rig.control.settingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_EQ(rig.tray.tip().toStdString(), "Quorvel - OFF\nQuorvel is not configured yet");
        EXPECT_NE(rig.err.str().find("neither a check page nor an FTP server"), std::string::npos)
            << rig.err.str();
        EXPECT_NE(rig.err.str().find(rig.dir.file("quorvel.cfg")), std::string::npos);
        EXPECT_EQ(rig.config(), row.file) << "the start keeps the file's bytes";

        // Saved, the interval is the first run's, not an empty value.
        rig.console.SauverConfig();
        EXPECT_NE(rig.config().find("TTimer=60\r\n"), std::string::npos) << rig.config();
        EXPECT_TRUE(rig.console.controls.Timing60Checked);
    }
    // A settings file that cannot be read is no first run: nothing is guessed.
    Rig unreadable;
    // A directory under the file's name exists but cannot be read as a file, even by root, whom
    // permission bits would not stop.
    std::filesystem::create_directory(unreadable.dir.file("quorvel.cfg"));
    unreadable.console.Load();
    unreadable.control.afterLoad(unreadable.err);
    EXPECT_EQ(unreadable.control.settingsWindow(), nullptr);
    EXPECT_EQ(unreadable.err.str().find("not configured"), std::string::npos)
        << unreadable.err.str();
}

TEST(UserControlFirstRun, ConfiguredStartSaysNothing) {
    Rig rig;
    rig.load(kConfigured);
    EXPECT_EQ(rig.control.settingsWindow(), nullptr);
    EXPECT_EQ(rig.tray.tip().toStdString(), "Quorvel - OFF");
    EXPECT_EQ(rig.err.str(), "");
}

TEST(UserControlNotifications, OnByDefaultSavedWhenChangedAndObeyed) {
    Rig rig;
    rig.load(kConfigured);
    EXPECT_TRUE(rig.action("MenuNotify")->isChecked());
    rig.internet.answer("5.6.7.8");
    rig.action("MenuCheckNow")->trigger();
    ASSERT_EQ(rig.notifier.sent.size(), 1u);
    // No address file was there at the start, so there is no old address to name and the text
    // speaks of a publication, not of a change.
    EXPECT_EQ(rig.notifier.sent[0],
              "Quorvel: public address published: The public address 5.6.7.8 was published.");

    rig.action("MenuNotify")->trigger();
    EXPECT_FALSE(rig.action("MenuNotify")->isChecked());
    EXPECT_NE(rig.config().find("Notify=Faux\r\n"), std::string::npos);
    rig.internet.failFetches();
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(rig.notifier.sent.size(), 1u);  // off: nothing sent
    // The choice outlives a restart; the Parts' keys are as they were.
    rig.console.Unload();
    Rig next;
    next.load(rig.config());
    EXPECT_FALSE(next.action("MenuNotify")->isChecked());
}

TEST(UserControlNotifications, ChangeFromTheAddressFileTellsOldAndNew) {
    Rig rig;
    // In place before the start, so that the first check has an address to compare with. The
    // message must quote it without its line end.
    WriteFileBytes(rig.dir.file("IP_Actu.php"), "1.2.3.4\r\n");
    rig.load(kConfigured);
    rig.internet.answer("5.6.7.8");
    rig.action("MenuCheckNow")->trigger();
    ASSERT_EQ(rig.notifier.sent.size(), 1u);
    EXPECT_EQ(rig.notifier.sent[0],
              "Quorvel: new public address: The public address changed from 1.2.3.4 to 5.6.7.8 "
              "and was published.");
}

TEST(UserControlWindow, AddressLabelTooltipGivesTheCauseWhileItReadsErreurHttp) {
    Rig rig;
    rig.load(kConfigured);
    auto* labelIp = rig.find<QLabel>("LabelIp");
    EXPECT_EQ(labelIp->toolTip(), "Clic for alarm erase");
    // The cause quotes what the page sent; its markup shows as the text it is.
    const std::string cause = "The answer is not one address: \"<b>x</b> & y\".";
    // One prepared answer: a fetch that fails and gives this cause.
    rig.internet.fetches = {FetchResult{false, {}, cause}};
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(labelIp->text(), "Erreur HTTP");
    // Qt guesses from the text whether a tooltip is rich or plain. The same guess is made here and
    // the result turned into plain text, so the comparison is with what the user reads, whichever
    // form the tooltip uses.
    QTextDocument shown;
    if (Qt::mightBeRichText(labelIp->toolTip())) {
        shown.setHtml(labelIp->toolTip());
    } else {
        shown.setPlainText(labelIp->toolTip());
    }
    EXPECT_EQ(shown.toPlainText().toStdString(), cause);
    rig.internet.answer("1.2.3.4");
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(labelIp->toolTip(), "Clic for alarm erase");
    // Tooltips show on an inactive console too.
    EXPECT_TRUE(rig.window.testAttribute(Qt::WA_AlwaysShowToolTips));
}

TEST(UserControlWindow, AnAddressWhoseUploadFailedShowsAsNotPublishedUntilItIs) {
    Rig rig;
    rig.load(kConfigured);
    auto* frame = rig.find<QGroupBox>("Frame3");
    auto* labelIp = rig.find<QLabel>("LabelIp");
    EXPECT_EQ(frame->title(), "Current IP");
    rig.internet.answer("5.6.7.8");
    // The fetch works and only the upload fails, so the label must show the new address while the
    // frame's title says that it is not out yet.
    rig.internet.uploadsSucceed(false);
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(labelIp->text(), "5.6.7.8");
    EXPECT_EQ(frame->title(), "Not published yet");
    QTextDocument shown;
    // Read as HTML, a line break in the tooltip becomes the newline expected below.
    shown.setHtml(labelIp->toolTip());
    EXPECT_EQ(shown.toPlainText().toStdString(),
              "Not published yet\nthe server refused the upload");

    rig.internet.uploadsSucceed(true);
    // The page gives the same address as before, so it is the failed upload, not a change of
    // address, that makes this check send something.
    rig.action("MenuCheckNow")->trigger();  // the pending upload goes out
    EXPECT_EQ(frame->title(), "Current IP");
    EXPECT_EQ(labelIp->toolTip(), "Clic for alarm erase");
}

// An upload that stored the address with something to know (written in
// place, and why) says it in the address's tooltip until an upload says
// nothing more.
TEST(UserControlWindow, AnUploadsNoticeShowsInTheTooltip) {
    Rig rig;
    rig.load(kConfigured);
    auto* labelIp = rig.find<QLabel>("LabelIp");
    rig.internet.answer("5.6.7.8");
    // The tags belong to the server's words and must be shown as typed, above the usual hint and
    // not in place of it.
    rig.internet.uploadNotice = "the server cannot set file modes <b>(500)</b>";
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(rig.find<QGroupBox>("Frame3")->title(), "Current IP");
    QTextDocument shown;
    shown.setHtml(labelIp->toolTip());
    EXPECT_EQ(shown.toPlainText().toStdString(),
              "the server cannot set file modes <b>(500)</b>\nClic for alarm erase");

    // A new address gives the check something to upload, and this upload has no notice, so the
    // tooltip goes back to the hint alone.
    rig.internet.answer("5.6.7.9");
    rig.internet.uploadNotice.clear();
    rig.action("MenuCheckNow")->trigger();
    EXPECT_EQ(labelIp->toolTip(), "Clic for alarm erase");
}

// A style whose menu bar ignores a lone Alt, as some desktop themes have.
class NoAltNavigationStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Only this one hint is answered here; all others go on to the underlying style, so that
        // the bar otherwise looks and behaves as usual.
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

TEST(UserControlKeyboard, F10AndALoneAltOpenTheMenuBar) {
    const struct {
        const char* name;
        std::function<void(QWidget*)> press;
    } keys[] = {
        {"F10", [](QWidget* w) { QTest::keyClick(w, Qt::Key_F10); }},
        {"lone Alt",
         [](QWidget* w) {
             // A lone Alt is a press and a release with no other key between them. The release
             // carries no modifier because Alt is no longer down.
             QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
             QTest::keyRelease(w, Qt::Key_Alt);
         }},
    };
    for (const auto& key : keys) {
        for (bool styleWithoutAlt : {false, true}) {
            SCOPED_TRACE(key.name);
            SCOPED_TRACE(styleWithoutAlt ? "a style without Alt navigation" : "the usual style");
            Rig rig;
            // QWidget::setStyle() does not take ownership of the style. As this object is declared
            // after the rig it is destroyed before it, which is why the bar's style is set back to
            // null at the end of the loop's body.
            NoAltNavigationStyle plain;
            if (styleWithoutAlt) {
                rig.window.menuBar()->setStyle(&plain);
            }
            rig.load(kConfigured);
            ASSERT_TRUE(rig.activate());
            QMenuBar* bar = rig.window.menuBar();
            ASSERT_EQ(bar->activeAction(), nullptr);
            // QTest sends a key to the widget it is given, so it must go where a real one would:
            // to the widget with the focus, or to the window when none has it.
            key.press(QApplication::focusWidget() ? QApplication::focusWidget() : &rig.window);
            EXPECT_EQ(bar->activeAction(), bar->actions().first());
            // Closing one popup may uncover another, so this goes on until none is open. One left
            // open would keep the keyboard from the next rig's window.
            while (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            rig.window.menuBar()->setStyle(nullptr);
        }
    }
}

TEST(UserControlKeyboard, AltAndACaptionsFirstCharacterOpenItsMenuAndLettersChooseEntries) {
    Rig rig;
    rig.load(kConfigured);
    ASSERT_TRUE(rig.activate());
    QMenuBar* bar = rig.window.menuBar();
    // A function and not a saved pointer, as opening and closing menus may move the focus between
    // two keys.
    auto focus = [&rig] {
        return QApplication::focusWidget() ? QApplication::focusWidget()
                                           : static_cast<QWidget*>(&rig.window);
    };
    auto closeMenus = [] {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    };
    const struct {
        const char* caption;
        Qt::Key key;
    } menus[] = {{"Test Every", Qt::Key_T}, {"Options", Qt::Key_O}, {"?", Qt::Key_Question}};
    for (const auto& menu : menus) {
        SCOPED_TRACE(menu.caption);
        QTest::keyClick(focus(), menu.key, Qt::AltModifier);
        ASSERT_NE(bar->activeAction(), nullptr);
        // The text holds a '&' before the access key, which is not part of the words the user
        // sees.
        EXPECT_EQ(bar->activeAction()->text().remove('&').toStdString(), menu.caption)
            << "the caption's words";
        ASSERT_NE(bar->activeAction()->menu(), nullptr);
        EXPECT_TRUE(bar->activeAction()->menu()->isVisible());
        closeMenus();
    }

    // In an open menu, the first letter of an entry without an access key of
    // its own chooses it, and the menu closes.
    struct Entry {
        const char* name;
        Qt::Key open;
        Qt::Key letter;
        std::function<bool()> chosen;
    };
    // Choosing Save Log turns the setting over, so its value from before is kept and "chosen"
    // means that it differs.
    const YesNo saveLog = rig.console.SauverLog;
    const Entry entries[] = {
        {"Save Log", Qt::Key_O, Qt::Key_S, [&] { return rig.console.SauverLog != saveLog; }},
        {"About", Qt::Key_Question, Qt::Key_A,
         [&] { return !rig.windows.calls.empty() && rig.windows.calls.back() == "showAbout"; }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        QTest::keyClick(focus(), entry.open, Qt::AltModifier);
        QWidget* open = QApplication::activePopupWidget();
        ASSERT_NE(open, nullptr);
        // Sent to the open menu itself, since an open popup takes the keyboard before the widget
        // with the focus.
        QTest::keyClick(open, entry.letter);
        EXPECT_TRUE(entry.chosen());
        // The menu must have closed by itself; the closeMenus() after it only keeps a failure here
        // from spoiling the next entry.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        closeMenus();
    }
    // Alt+L runs Log, a command on the bar itself.
    QTest::keyClick(focus(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(rig.windows.calls.back(), "showLog");
}

// The arrow keys go along the whole bar, through Log (a command on the bar
// itself) to "?" and round, with a menu open or not; Enter, Space and Down
// on a highlighted Log run it, as a click does.
TEST(UserControlKeyboard, TheArrowsCrossTheWholeBarAndLogRunsFromTheKeyboard) {
    for (const bool styleWithoutAlt : {false, true}) {
        SCOPED_TRACE(styleWithoutAlt ? "a style without Alt navigation" : "the usual style");
        Rig rig;
        NoAltNavigationStyle plain;
        if (styleWithoutAlt) {
            rig.window.menuBar()->setStyle(&plain);
        }
        rig.load(kConfigured);
        ASSERT_TRUE(rig.activate());
        QMenuBar* bar = rig.window.menuBar();
        // Worked out for each key: with a menu open the arrows go to the popup, and on Log, which
        // has no menu, to the widget with the focus or the window.
        auto target = [&rig] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                return popup;
            }
            return QApplication::focusWidget() ? QApplication::focusWidget()
                                               : static_cast<QWidget*>(&rig.window);
        };
        auto closeMenus = [bar] {
            while (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
            }
            // The bar may keep an entry highlighted after its menu has closed. Clearing it makes
            // the next F10 start from the first entry again.
            bar->setActiveAction(nullptr);
        };
        auto active = [bar] {
            return bar->activeAction() ? bar->activeAction()->text().remove('&').toStdString()
                                       : std::string("none");
        };
        QTest::keyClick(target(), Qt::Key_F10);
        ASSERT_EQ(active(), "Test Every");
        // Four steps for four entries, so the last one wraps from "?" back to "Test Every".
        for (const char* next : {"Options", "Log", "?", "Test Every"}) {
            QTest::keyClick(target(), Qt::Key_Right);
            EXPECT_EQ(active(), next) << "Right";
        }
        // The first step left of "Test Every" wraps to "?", and the next two pass through Log
        // again.
        for (const char* next : {"?", "Log", "Options"}) {
            QTest::keyClick(target(), Qt::Key_Left);
            EXPECT_EQ(active(), next) << "Left";
        }
        closeMenus();

        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Down}) {
            SCOPED_TRACE(QKeySequence(key).toString().toStdString());
            // Emptied for each key, so that the comparison below proves exactly one showLog and no
            // other call.
            rig.windows.calls.clear();
            QTest::keyClick(target(), Qt::Key_F10);
            // From "Test Every", where F10 lands, two steps right reach Log.
            QTest::keyClick(target(), Qt::Key_Right);
            QTest::keyClick(target(), Qt::Key_Right);
            ASSERT_EQ(active(), "Log");
            QTest::keyClick(target(), key);
            EXPECT_EQ(rig.windows.calls, (std::vector<std::string>{"showLog"}));
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            closeMenus();
        }
        rig.window.menuBar()->setStyle(nullptr);
    }
}

TEST(UserControlKeyboard, EveryMenuItemsAccessKeyIsItsOwnInItsMenu) {
    Rig rig;
    // The tray's menu and each menu of the bar are checked apart, since the same access key in two
    // different menus is no clash. Entries of the bar without a menu, such as Log, have nothing to
    // check.
    std::vector<QMenu*> menus = {rig.window.popupMenu()};
    for (QAction* a : rig.window.menuBar()->actions()) {
        if (a->menu() != nullptr) {
            menus.push_back(a->menu());
        }
    }
    for (QMenu* menu : menus) {
        SCOPED_TRACE(menu->title().toStdString());
        std::map<QChar, QString> seen;
        for (QAction* a : menu->actions()) {
            const qsizetype at = a->text().indexOf('&');
            // Skips entries without an access key, where indexOf() gives -1, and those whose '&'
            // is the last character, where there is nothing after it to read.
            if (at < 0 || at + 1 >= a->text().size()) {
                continue;
            }
            // Access keys do not depend on case, so "&Save" and "&start" would clash on 's'.
            const QChar key = a->text().at(at + 1).toLower();
            EXPECT_EQ(seen.count(key), 0u)
                << a->text().toStdString() << " and " << seen[key].toStdString();
            seen[key] = a->text();
        }
    }
}

TEST(UserControlKeyboard, TabReachesStartWhenItIsEnabled) {
    Rig rig;
    rig.load(kConfigured);
    ASSERT_TRUE(rig.activate());
    auto* start = rig.find<QPushButton>("CommandStart");
    QTest::keyClick(&rig.window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), start);
    // Auto start disables it: then the keyboard passes it by.
    rig.action("MenuAutostart")->trigger();
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(start->hasFocus());
}

TEST(UserControlKeyboard, TheAlarmTakesTheFocusOnlyFromTheActiveConsole) {
    Rig rig;
    rig.load(kConfigured);
    // Shown but not activated: the alarm has a visible console to work on while the keyboard is
    // elsewhere.
    rig.window.show();
    // Another window of the program has the keyboard (the settings, say).
    rig.action("MenuSettings")->trigger();
    SettingsWindow* settings = rig.control.settingsWindow();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    rig.internet.answer("5.6.7.8");
    rig.action("mPopCheckNow")->trigger();  // a change: the alarm blinks
    // The timer's handler is called directly, so several blinks pass without waiting, each a
    // chance to take the focus by mistake.
    for (int i = 0; i < 3; ++i) {
        rig.console.Timer1_Timer();
    }
    EXPECT_EQ(QApplication::activeWindow(), settings);
}

// --- Themes -------------------------------------------------------------------

TEST(UserControlThemes, EveryTextReadsOnADarkPalette) {
    EnsureApplication();
    // The application must exist before its palette can be changed, and the dark palette must be
    // in place before the rig builds its widgets. Declared before the rig, the guard also outlives
    // it.
    PaletteGuard dark(DarkPalette());
    Rig rig;
    rig.load(kConfigured);
    rig.internet.answer("5.6.7.8");
    rig.action("MenuCheckNow")->trigger();  // a change: the alarm
    // Each tick changes the label's background, so two ticks cover both the alarm colour and the
    // plain one. Text that reads on one may fail on the other.
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase == 0 ? "alarm red" : "button face");
        rig.console.Timer1_Timer();
        for (const char* name : {"LabelIp", "LabelLast"}) {
            EXPECT_GE(LabelContrast(rig.find<QLabel>(name)), kMinimumTextContrast) << name;
        }
    }
}

TEST(UserControlThemes, DesignedColoursStayOnALightPalette) {
    EnsureApplication();
    Rig rig;
    rig.load(kConfigured);
    // The test means something only where the text is darker than the window, so it stops on a
    // dark palette rather than report a wrong colour.
    ASSERT_LT(RelativeLuminance(QApplication::palette().color(QPalette::WindowText)),
              RelativeLuminance(QApplication::palette().color(QPalette::Window)));
    EXPECT_EQ(rig.find<QLabel>("LabelLast")->palette().color(QPalette::WindowText),
              QColor(0x40, 0x40, 0x40));
}

TEST(Contrast, RatiosAndTheReadableChoice) {
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21 for
    // black and white, the largest possible. Pure red has luminance 0.2126, so against white it is
    // 1.05 / 0.2626, or about 3.998, which is why that check allows 0.01.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0xFF, 0, 0), Qt::white), 4.0, 0.01);
    const QColor grey(0x40, 0x40, 0x40);
    // The arguments are the background, the preferred colour and the one to fall back on. The grey
    // has a contrast of about 9 on the light background and is kept; on the dark one below it has
    // only about 1.2, so the fallback is taken.
    EXPECT_EQ(ReadableOn(QColor(0xF0, 0xF0, 0xF0), grey, Qt::black), grey);
    EXPECT_EQ(ReadableOn(QColor(0x35, 0x35, 0x35), grey, QColor(0xF0, 0xF0, 0xF0)),
              QColor(0xF0, 0xF0, 0xF0));
    // White on pure red falls short; black does not.
    EXPECT_EQ(ReadableOn(QColor(0xFF, 0, 0), Qt::white, Qt::white), QColor(Qt::black));
}

}  // namespace
