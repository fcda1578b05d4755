// The tray record, the message-code decode, what the tray receives across a
// run, and the Qt adapter that applies it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSet>
#include <cstring>
#include <string>
#include <vector>

#include "WindowsTestSupport.h"
#include "app/qt/ConsoleWiring.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"
#include "ui/qt/TrayAdapter.h"

namespace {

// --- The tip field ---------------------------------------------------------

TEST(TrayTip, FilledCutAndShownUpToTheNul) {
    struct Row {
        const char* what;
        std::string tip;
        std::string shown;  // what the shell shows
        bool nul;           // whether the field keeps its NUL
    };
    const std::string s63(63, 'a');
    const std::string s64(64, 'b');
    const std::string s70 = std::string(64, 'c') + "dddddd";
    for (const Row& row : {
             Row{"short", "Quorvel - OFF", "Quorvel - OFF", true},
             Row{"63 characters", s63, s63, true},
             Row{"64 characters", s64, s64, false},
             Row{"longer", s70, std::string(64, 'c'), false},
             Row{"CR LF", "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07",
                 "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07", true},
             Row{"empty", "", "", true},
         }) {
        SCOPED_TRACE(row.what);
        NOTIFYICONDATA record;
        std::memset(record.szTip, 'x', sizeof(record.szTip));
        FillTip(record, row.tip);
        EXPECT_EQ(TipText(record), row.shown);
        const std::size_t used = std::min<std::size_t>(row.tip.size(), 64);
        EXPECT_EQ(std::string(record.szTip, used), row.tip.substr(0, used));
        if (row.nul) {
            EXPECT_EQ(record.szTip[row.tip.size()], '\0');
            for (std::size_t i = row.tip.size() + 1; i < 64; ++i) {
                EXPECT_EQ(record.szTip[i], ' ') << "position " << i;
            }
        } else {
            EXPECT_EQ(std::memchr(record.szTip, '\0', 64), nullptr);
        }
    }
}

TEST(TrayTip, ShownByQtWithPlainLineBreaks) {
    NOTIFYICONDATA record;
    FillTip(record, "Quorvel - ON\r\nLast test\r\n12/22/26 09:05:07");
    EXPECT_EQ(TrayTipForDisplay(record), QString("Quorvel - ON\nLast test\n12/22/26 09:05:07"));
    FillTip(record, std::string(64, 'z'));
    EXPECT_EQ(TrayTipForDisplay(record), QString(64, 'z'));
}

// --- The mouse message code ------------------------------------------------

TEST(TrayMessages, DecodeInTwipsAndInPixels) {
    for (int code = 512; code <= 521; ++code) {
        const auto x = static_cast<float>(code);
        EXPECT_EQ(DecodeMouseMessage(x * 15.0f, 1, 15.0f), code) << "twips at 96 DPI";
        EXPECT_EQ(DecodeMouseMessage(x * 12.0f, 1, 12.0f), code) << "twips at 120 DPI";
        EXPECT_EQ(DecodeMouseMessage(x, 3, 15.0f), code) << "pixels";
    }
    // Halves go to the even neighbour.
    EXPECT_EQ(DecodeMouseMessage(514.5f, 3, 15.0f), 514);
    EXPECT_EQ(DecodeMouseMessage(515.5f, 3, 15.0f), 516);
    EXPECT_EQ(DecodeMouseMessage(513.6f * 15.0f, 1, 15.0f), 514);
    // The bare window surface stays far below every code.
    EXPECT_LT(DecodeMouseMessage(2715.0f, 1, 15.0f), 512);
}

TEST(TrayMessages, EachCodeDispatchedAsTheConsoleSays) {
    struct Row {
        int code;
        bool visibleBefore;
        bool visibleAfter;
        int popups;
    };
    std::vector<Row> rows = {{514, true, false, 0}, {514, false, true, 0},  {515, true, true, 0},
                             {515, false, true, 0}, {517, false, false, 1}, {517, true, true, 1}};
    for (int code : {512, 513, 516, 518, 519, 520, 521}) {
        rows.push_back({code, true, true, 0});
        rows.push_back({code, false, false, 0});
    }
    for (const Row& row : rows) {
        for (bool pixels : {false, true}) {
            SCOPED_TRACE(std::to_string(row.code) + (pixels ? " as pixels" : " as twips"));
            TempDir dir;
            ConsoleRig rig(dir.path());
            rig.window.visible = row.visibleBefore;
            rig.window.minimised = true;
            // The console's unit is twips: X in pixels is read as twips there.
            const float x = static_cast<float>(row.code) * (pixels ? 1.0f : 15.0f);
            rig.console.Form_MouseMove(0, 0, x, 0);
            const bool acted = !pixels;
            EXPECT_EQ(rig.window.visible, acted ? row.visibleAfter : row.visibleBefore);
            EXPECT_EQ(rig.window.popups, acted ? row.popups : 0);
            const bool shows = acted && (row.code == 514 || row.code == 515);
            EXPECT_EQ(rig.window.minimised, !shows) << "left clicks restore the normal state";
        }
    }
}

// --- What the tray receives across a run -------------------------------------

TEST(TraySequence, StartTicksAlarmHttpErrorAndStop) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    FormConsole& console = rig.console;
    const std::string when = ShortDate(rig.clock.when) + " " + LongTime(rig.clock.when);
    const std::string onTip = "Quorvel - ON\r\nLast test\r\n" + when;
    std::size_t seen = 0;
    auto next = [&rig, &seen](std::uint32_t message, std::uint32_t icon, const std::string& tip) {
        ASSERT_LT(seen, rig.tray.calls.size()) << "no call where one was due";
        const TrayCall& call = rig.tray.calls[seen++];
        EXPECT_EQ(call.message, message);
        EXPECT_EQ(call.icon, icon);
        EXPECT_EQ(call.tip, tip);
        EXPECT_EQ(call.record.uFlags, 7u);
    };
    auto noMore = [&rig, &seen] { EXPECT_EQ(rig.tray.calls.size(), seen); };

    console.Load();
    next(NIM_ADD, kIconIdle, "Quorvel - OFF");
    noMore();

    // Start finds a change: the tip is on at once, the icon one tick later.
    rig.internet.answer("1.2.3.4");
    console.CommandStart_Click();
    next(NIM_MODIFY, kIconIdle, onTip);
    noMore();
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, onTip);
    console.LabelIp_Click();
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);
    noMore();

    // A periodic check with the HTTP error keeps the last-test lines.
    rig.clock.when.tm_min += 2;
    rig.internet.failFetches();
    console.Compteur = static_cast<std::int32_t>(console.intervalSeconds()) - 1;
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconOn, onTip);  // the end of the check
    next(NIM_MODIFY, kIconOn, onTip);  // the tick's icon
    noMore();
    EXPECT_EQ(console.controls.LabelIpCaption, "Erreur HTTP");

    // Stop: off, with the idle icon, even with the alarm showing.
    console.FlagAlarme = 1;
    console.Timer1_Timer();
    next(NIM_MODIFY, kIconAlarm, onTip);
    console.CommandStart_Click();
    next(NIM_MODIFY, kIconIdle, "Quorvel - OFF");
    noMore();

    console.Unload();
    ASSERT_EQ(rig.tray.calls.size(), seen + 1);
    EXPECT_EQ(rig.tray.calls.back().message, NIM_DELETE);
}

// --- The Qt adapter --------------------------------------------------------

struct Recorder : TraySurface {
    std::vector<std::string> calls;
    ActivationHandler handler;
    void setPicture(std::uint32_t handle) override {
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
        recorder = owned.get();
        adapter = std::make_unique<TrayAdapter>(std::move(owned));
    }
    Recorder* recorder = nullptr;
    std::unique_ptr<TrayAdapter> adapter;

    std::vector<std::string> send(std::uint32_t message, std::uint32_t icon,
                                  const std::string& tip) {
        recorder->calls.clear();
        NOTIFYICONDATA record;
        record.uID = 1;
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
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconOn, std::string(70, 'L')),
              (Calls{"picture 102", "tip " + std::string(64, 'L')}));
    EXPECT_EQ(rig.send(NIM_DELETE, kIconOn, ""), (Calls{"hide"}));
    EXPECT_FALSE(rig.adapter->shown());
    EXPECT_EQ(rig.send(NIM_MODIFY, kIconIdle, "late"), Calls{}) << "the icon is gone";
    EXPECT_EQ(rig.send(NIM_DELETE, kIconOn, ""), Calls{});
    // Added again, everything is applied again.
    EXPECT_EQ(rig.send(NIM_ADD, kIconOn, "again"), (Calls{"picture 102", "tip again", "show"}));
}

TEST(TrayAdapterCalls, ClicksReachTheConsoleAsMessageCodesInTwips) {
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        std::optional<std::int32_t> code;
        bool visibleBefore;
        bool visibleAfter;
        int popups;
    };
    for (const Row& row : {
             Row{QSystemTrayIcon::Trigger, 514, true, false, 0},
             Row{QSystemTrayIcon::Trigger, 514, false, true, 0},
             Row{QSystemTrayIcon::DoubleClick, 515, true, true, 0},
             Row{QSystemTrayIcon::DoubleClick, 515, false, true, 0},
             Row{QSystemTrayIcon::Context, 517, false, false, 1},
             Row{QSystemTrayIcon::MiddleClick, 520, true, true, 0},
             Row{QSystemTrayIcon::Unknown, std::nullopt, false, false, 0},
         }) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        EXPECT_EQ(TrayMessageCode(row.reason), row.code);
        AdapterRig rig;
        TempDir dir;
        ConsoleRig console(dir.path());
        WireTray(console.console, *rig.adapter, console.window);
        console.window.visible = row.visibleBefore;
        // As the tray reports it.
        rig.recorder->handler(row.reason);
        EXPECT_EQ(console.window.visible, row.visibleAfter);
        EXPECT_EQ(console.window.popups, row.popups);
    }
}

TEST(TrayAdapterCalls, TheRealTrayIconCarriesNoMenuOfItsOwn) {
    EnsureApplication();
    SystemTraySurface surface;
    // A menu of its own would open beside the console's pop-up menu.
    EXPECT_EQ(surface.icon().contextMenu(), nullptr);
    surface.setPicture(kIconAlarm);
    surface.setTip("Quorvel - OFF");
    EXPECT_FALSE(surface.icon().icon().isNull());
    EXPECT_EQ(surface.icon().toolTip(), "Quorvel - OFF");
}

// --- The pictures ----------------------------------------------------------

TEST(TrayPictures, ThreeSmallPicturesAsDrawn) {
    EnsureApplication();
    struct Row {
        std::uint32_t handle;
        bool greenSquare;
        QColor letters;
    };
    for (const Row& row : {Row{kIconIdle, false, Qt::black}, Row{kIconOn, true, Qt::black},
                           Row{kIconAlarm, true, Qt::red}}) {
        SCOPED_TRACE(row.handle);
        QImage image(TrayPicturePath(row.handle));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_LE(colours.size(), 16);
        const QColor corner = image.pixelColor(0, 0);
        if (row.greenSquare) {
            EXPECT_EQ(corner, QColor(0, 0xFF, 0));
        } else {
            EXPECT_EQ(corner.alpha(), 0) << "transparent around the triangle";
        }
        EXPECT_TRUE(colours.contains(QColor(0xFF, 0xFF, 0).rgba())) << "the yellow triangle";
        EXPECT_TRUE(colours.contains(QColor(0x80, 0x80, 0x80).rgba())) << "its grey shadow";
        // The letters stand in the lower middle of the triangle.
        EXPECT_EQ(image.pixelColor(11, 18), row.letters);
    }
    EXPECT_NE(TrayPicturePath(kIconIdle), TrayPicturePath(kIconOn));
    EXPECT_EQ(TrayPicturePath(4242), TrayPicturePath(kIconIdle));
}

}  // namespace
