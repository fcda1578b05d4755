// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt adapter that applies the tray record, reports clicks as message
// codes, and its pictures. The record itself is tested with the core.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSet>
#include <cstring>
#include <string>
#include <vector>

#include "WindowsTestSupport.h"
#include "desktop/ConsoleWiring.h"
#include "desktop/TrayAdapter.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// --- The tip as Qt shows it ------------------------------------------------

TEST(TrayTipOnScreen, ShownByQtWithPlainLineBreaks) {
    NOTIFYICONDATA record;
    // The record's line breaks are the two characters \r\n, and each pair must reach Qt as a
    // single \n, with no stray \r left in the tool tip.
    FillTip(record, "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07");
    EXPECT_EQ(TrayTipForDisplay(record), QString("Quorvel - ON\nLast test\n12/22/26 09:05:07"));
    // Exactly as long as the record's limit of 64 characters: the last one must not be lost to a
    // terminator.
    FillTip(record, std::string(64, 'z'));
    EXPECT_EQ(TrayTipForDisplay(record), QString(64, 'z'));
}

// --- The adapter ------------------------------------------------------------

struct Recorder : TraySurface {
    // One text per call, in the order the adapter made them, so a test can compare order as well
    // as content.
    std::vector<std::string> calls;
    // Kept so that a test can play the tray and report a click by calling it directly.
    ActivationHandler handler;
    void setPicture(std::uint32_t handle) override {
        // The handle is written in decimal, so a test reads kIconIdle as "picture 101".
        calls.push_back("picture " + std::to_string(handle));
    }
    void setTip(const QString& tip) override { calls.push_back("tip " + tip.toStdString()); }
    void setShown(bool shown) override { calls.push_back(shown ? "show" : "hide"); }
    void onActivated(ActivationHandler h) override { handler = std::move(h); }
};

struct AdapterRig {
    AdapterRig() {
        EnsureApplication();
        auto owned = std::make_unique<Recorder>();
        // Taken before the move below, which leaves owned empty.
        recorder = owned.get();
        adapter = std::make_unique<TrayAdapter>(std::move(owned));
    }
    // Borrowed: the adapter owns the recorder, so this pointer is good only while the adapter
    // lives.
    Recorder* recorder = nullptr;
    std::unique_ptr<TrayAdapter> adapter;

    // Passes one record to the adapter and returns only the surface calls that this record caused.
    std::vector<std::string> send(std::uint32_t message, std::uint32_t icon,
                                  const std::string& tip) {
        recorder->calls.clear();
        NOTIFYICONDATA record;
        record.uID = 1;
        // Every record claims all three fields, even when just one differs from the last, so it is
        // up to the adapter to find what changed.
        record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        record.uCallbackMessage = WM_MOUSEMOVE;
        record.hIcon = icon;
        FillTip(record, tip);
        adapter->Shell_NotifyIcon(message, record);
        return recorder->calls;
    }
};

using Calls = std::vector<std::string>;

TEST(TrayAdapterCalls, EachRecordBecomesOnlyWhatChanged) {
    AdapterRig rig;
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconOn, "early"), Calls{}) << "nothing to modify yet";
    // The order matters: picture and tip are in place before the icon is shown, so it never
    // appears blank.
    EXPECT_EQ(rig.send(NIM_ADD, kIconIdle, "Quorvel - OFF"),
              (Calls{"picture 101", "tip Quorvel - OFF", "show"}));
    EXPECT_TRUE(rig.adapter->shown());
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconIdle, "Quorvel - OFF"), Calls{}) << "every second";
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconIdle, "Quorvel - ON\r\nLast test\r\n1/2/26 3:04:05"),
              (Calls{"tip Quorvel - ON\nLast test\n1/2/26 3:04:05"}));
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconAlarm, "Quorvel - ON\r\nLast test\r\n1/2/26 3:04:05"),
              (Calls{"picture 103"}));
    EXPECT_EQ(rig.adapter->picture(), kIconAlarm);
    EXPECT_EQ(rig.adapter->tip(), "Quorvel - ON\nLast test\n1/2/26 3:04:05");
    // Both fields change at once, picture first. Of the 70 letters only 64 fit the record, and
    // those are what the surface gets.
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconOn, std::string(70, 'L')),
              (Calls{"picture 102", "tip " + std::string(64, 'L')}));
    // The record still carries a picture and an empty tip, but a delete applies neither: hiding is
    // the only call.
    EXPECT_EQ(rig.send(NIM_DELETE, kIconOn, ""), (Calls{"hide"}));
    EXPECT_FALSE(rig.adapter->shown());
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconIdle, "late"), Calls{}) << "the icon is gone";
    EXPECT_EQ(rig.send(NIM_DELETE, kIconOn, ""), Calls{});
    // Added again, everything is applied again.
    EXPECT_EQ(rig.send(NIM_ADD, kIconOn, "again"), (Calls{"picture 102", "tip again", "show"}));
}

// A 39-character IPv6 address does not fit in the record's 64 characters: the
// published addresses come beside it and show under its text.
TEST(TrayAdapterCalls, ThePublishedAddressesShowUnderTheRecordsTip) {
    AdapterRig rig;
    rig.send(NIM_ADD, kIconOn, "Quorvel - ON");
    // Anything the surface is told during this call is cleared by the next send, so the checks
    // below see only what the following record brings.
    rig.adapter->showPublished({"IPv4 203.0.113.7", "IPv6 2001:db8:1234:5678:9abc:def0:1234:5678"});
    // This head takes 39 of the 64 characters (12 + 9 + 14, and two breaks of two). The 25 left
    // could not hold even the 38 characters of the IPv6 address above.
    const std::string head = "Quorvel - ON\r\nLast test\r\n1/2/26 3:04:05";
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconOn, head),
              (Calls{"tip Quorvel - ON\nLast test\n1/2/26 3:04:05\nIPv4 203.0.113.7\n"
                     "IPv6 2001:db8:1234:5678:9abc:def0:1234:5678"}));
    rig.adapter->showPublished({});
    // The record is the same as the one before, yet a tip is sent: the adapter compares the joined
    // text, not the record alone, and dropping the addresses takes effect with the next record.
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconOn, head),
              (Calls{"tip Quorvel - ON\nLast test\n1/2/26 3:04:05"}));
}

TEST(TrayAdapterCalls, ClicksBecomeTheShellsMessageCodes) {
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        // A list rather than one number, so that an empty one says no signal may be sent, and a
        // code sent twice fails too.
        std::vector<int> codes;
    };
    for (const Row& row : {
             Row{QSystemTrayIcon::Trigger, {514}},
             Row{QSystemTrayIcon::DoubleClick, {515}},
             Row{QSystemTrayIcon::Context, {517}},
             Row{QSystemTrayIcon::MiddleClick, {520}},
             Row{QSystemTrayIcon::Unknown, {}},
         }) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        AdapterRig rig;
        std::vector<int> codes;
        // The lambda runs directly inside the emit, so codes is complete as soon as the handler
        // returns.
        QObject::connect(rig.adapter.get(), &TrayAdapter::messageCode,
                         [&codes](int code) { codes.push_back(code); });
        // As the tray reports it.
        rig.recorder->handler(row.reason);
        EXPECT_EQ(codes, row.codes);
        // The free function must agree with the signal: it holds a value exactly for the reasons
        // that send a code.
        EXPECT_EQ(TrayMessageCode(row.reason).has_value(), !row.codes.empty());
    }
}

TEST(TrayAdapterCalls, TheWiredCodeReachesTheConsoleInTwips) {
    AdapterRig rig;
    TempDir dir;
    ConsoleRig console(dir.path());
    WireTray(console.console, *rig.adapter, console.window);
    // Read in pixels, 517 would be far below every code and do nothing.
    rig.recorder->handler(QSystemTrayIcon::Context);
    // Exactly one: this catches a click reported twice as well as one that is lost.
    EXPECT_EQ(console.window.popups, 1);
}

TEST(TrayAdapterCalls, TheRealTrayIconCarriesNoMenuOfItsOwn) {
    EnsureApplication();
    SystemTraySurface surface;
    // A menu of its own would open beside the console's pop-up menu.
    EXPECT_EQ(surface.icon().contextMenu(), nullptr);
    // Nothing has shown the surface yet; the icon must hold its picture and tip before then.
    surface.setPicture(kIconAlarm);
    surface.setTip("Quorvel - OFF");
    EXPECT_FALSE(surface.icon().icon().isNull());
    EXPECT_EQ(surface.icon().toolTip(), "Quorvel - OFF");
}

// Where no tray can appear (offscreen), adding the icon asks nothing of the
// platform it lacks: the warning check fails the test on Qt's complaint.
TEST(TrayAdapterCalls, AddingTheIconWhereNoTrayCanAppearSaysNothing) {
    EnsureApplication();
    // Fatal, because with a real tray the rest of the test would prove nothing.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "run on offscreen";
    EXPECT_FALSE(TrayCanAppear());
    TrayAdapter tray;
    NOTIFYICONDATA record;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.hIcon = kIconIdle;
    FillTip(record, "Quorvel - OFF");
    tray.Shell_NotifyIcon(NIM_ADD, record);
    // shown() tells what the records asked for, not whether the desktop displays an icon, so it is
    // true even here.
    EXPECT_TRUE(tray.shown());
    tray.Shell_NotifyIcon(NIM_DELETE, record);
    EXPECT_FALSE(tray.shown());
}

// A blinking alarm sets two pictures in turn every second: each is one icon,
// made once, not a new one at every blink.
TEST(TrayAdapterCalls, EveryBlinkHandsTheSameIconForTheSamePicture) {
    EnsureApplication();
    SystemTraySurface surface;
    surface.setPicture(kIconOn);
    // Copies of a QIcon share their cache key, while an icon built anew gets another, so equal
    // keys mean the same icon was handed over.
    const qint64 on = surface.icon().icon().cacheKey();
    surface.setPicture(kIconAlarm);
    const qint64 alarm = surface.icon().icon().cacheKey();
    EXPECT_NE(on, alarm);
    for (int blink = 0; blink < 5; ++blink) {
        surface.setPicture(kIconOn);
        EXPECT_EQ(surface.icon().icon().cacheKey(), on) << blink;
        surface.setPicture(kIconAlarm);
        EXPECT_EQ(surface.icon().icon().cacheKey(), alarm) << blink;
    }
    for (std::uint32_t handle : {kIconIdle, kIconOn, kIconAlarm, kIconFailed}) {
        EXPECT_EQ(TrayPicture(handle).cacheKey(), TrayPicture(handle).cacheKey()) << handle;
    }
    // A handle that names no picture falls back to the idle one, and to the same cached icon
    // rather than a fresh copy.
    EXPECT_EQ(TrayPicture(4242).cacheKey(), TrayPicture(kIconIdle).cacheKey());
}

// --- The pictures ----------------------------------------------------------

TEST(TrayPictures, FourSmallPicturesAsDrawn) {
    EnsureApplication();
    struct Row {
        std::uint32_t handle;
        QColor square;  // transparent: none
        QColor letters;
        bool badge;  // the red failure badge in the lower right corner
    };
    const QColor none(0, 0, 0, 0);
    for (const Row& row : {Row{kIconIdle, none, Qt::black, false},
                           Row{kIconOn, QColor(0, 0xFF, 0), Qt::black, false},
                           Row{kIconAlarm, QColor(0, 0xFF, 0), Qt::red, false},
                           Row{kIconFailed, QColor(0xC0, 0xC0, 0xC0), Qt::black, true}}) {
        SCOPED_TRACE(row.handle);
        QImage image = TrayImage(row.handle);
        // Fatal, since the pixel reads below need a real image.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        // Counted over all 1024 pixels, the surround included. Smoothed edges would add blended
        // shades and soon pass 16.
        EXPECT_LE(colours.size(), 16);
        const QColor corner = image.pixelColor(0, 0);
        if (row.square.alpha() != 0) {
            EXPECT_EQ(corner, row.square);
        } else {
            EXPECT_EQ(corner.alpha(), 0) << "transparent around the triangle";
        }
        // The whole value is compared, alpha included, so the colour must be present fully opaque.
        EXPECT_TRUE(colours.contains(QColor(0xFF, 0xFF, 0).rgba())) << "the yellow triangle";
        EXPECT_TRUE(colours.contains(QColor(0x80, 0x80, 0x80).rgba())) << "its grey shadow";
        // The letters stand in the lower middle of the triangle.
        EXPECT_EQ(image.pixelColor(11, 18), row.letters);
        // Compared with the flag, not just expected, so the check works both ways: the failed
        // picture must be red here, and the others must not, even the alarm with its red letters.
        EXPECT_EQ(image.pixelColor(19, 24) == QColor(Qt::red), row.badge);
        EXPECT_EQ(image.pixelColor(24, 24) == QColor(Qt::white), row.badge) << "its cross";
    }
    // Idle and on share their letters, and failed and on differ in square and badge; whole images
    // are compared, so any differing pixel is enough.
    EXPECT_NE(TrayImage(kIconIdle), TrayImage(kIconOn));
    EXPECT_NE(TrayImage(kIconFailed), TrayImage(kIconOn));
    EXPECT_EQ(TrayImage(4242), TrayImage(kIconIdle));
}

}  // namespace
