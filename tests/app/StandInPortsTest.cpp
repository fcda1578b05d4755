// SPDX-License-Identifier: GPL-3.0-or-later
// A console that starts before its window library: on stand-in ports that
// hand what they were told to the real window, tray, secondary windows and
// observer once these are attached.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/StandInPorts.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Everything the ports were left with, and what the console wrote, as text.
std::string Outcome(const ConsoleRig& rig, const RecordingObserver& observer) {
    std::ostringstream out;
    const FakeWindow& w = rig.window;
    const ConsoleControls& c = w.drawn;
    out << "window: visible " << w.visible << ", minimised " << w.minimised << ", height "
        << w.heightTwips << ", beeps " << w.beeps << ", focuses " << w.focuses << ", fronts "
        << w.fronts << ", quits " << w.quits << ", pointers";
    for (MousePointer p : w.pointers) {
        out << (p == MousePointer::Hourglass ? " wait" : " default");
    }
    out << "\ndrawn: " << c.LabelIpCaption << " | " << c.LabelLastCaption << " | "
        << c.CommandStartCaption << " enabled " << c.CommandStartEnabled << " | led "
        << c.Led1BackColor << " | timer " << c.Timer1Enabled << " | auto " << c.MenuAutostartChecked
        << " | 60 " << c.Timing60Checked << " | causes " << c.FailureCause << " / "
        << c.UploadFailureCause << " | at " << c.Left << "," << c.Top << "\ntray:";
    for (const TrayCall& call : rig.tray.calls) {
        out << " [" << call.message << " " << call.icon << " " << call.tip << "]";
    }
    out << "\nsecondary windows:";
    for (const std::string& call : rig.windows.calls) {
        out << " " << call;
    }
    out << " (" << rig.windows.lastLogText << ")\nobserver:";
    for (const std::string& event : observer.events) {
        out << " " << event;
    }
    out << "\nlog: " << rig.console.LogDirect
        << "\nfile: " << ReadFileOrEmpty(rig.console.location().addressPath());
    return out.str();
}

struct Scene {
    const char* name;
    std::string settings;  // the [Settings] lines
    bool fetchFails = false;
    bool uploadFails = false;
};

// How the check page and the server answer in a scene.
void Answer(FakeInternet& internet, const Scene& scene) {
    internet.hold = true;
    internet.answer("203.0.113.7");
    if (scene.fetchFails) {
        internet.failFetches();
    }
    internet.uploadsSucceed(!scene.uploadFails);
}

// The console on its real ports from the start, as the program was built
// before: what the stand-ins must leave behind.
std::string OnRealPorts(const Scene& scene) {
    TempDir dir;
    ConsoleRig rig(dir.path());
    RecordingObserver observer;
    rig.console.setObserver(&observer);
    rig.writeSettings(SettingsWith(scene.settings));
    Answer(rig.internet, scene);
    rig.console.Load();
    rig.internet.completeAll();
    rig.console.setObserver(nullptr);
    return Outcome(rig, observer);
}

// The console on stand-ins, the real ports attached after `answered`
// answers of the transfers, the rest answered after.
std::string AttachedAfter(const Scene& scene, int answered) {
    TempDir dir;
    ConsoleStandIns standIns;
    ConsoleRig rig(
        dir.path(), "quorvel",
        RigPorts{.window = &standIns.window, .windows = &standIns.windows, .tray = &standIns.tray});
    RecordingObserver observer;
    rig.console.setObserver(&standIns.observer);
    rig.writeSettings(SettingsWith(scene.settings));
    Answer(rig.internet, scene);
    rig.console.Load();
    for (int i = 0; i < answered; ++i) {
        rig.internet.completeNext();
    }
    standIns.window.attach(rig.window);
    standIns.windows.attach(rig.windows);
    standIns.tray.attach(rig.tray);
    standIns.observer.attach(observer);
    rig.internet.completeAll();
    rig.console.setObserver(nullptr);
    return Outcome(rig, observer);
}

TEST(StandInPorts, AttachedLateTheRealPortsEndAsIfTheyHadBeenThereFromTheStart) {
    const std::string shownAt = "Minimize=Faux\r\nPositionH=1200\r\nPositionV=900\r\n";
    const std::vector<Scene> scenes = {
        {"auto start, shown, a change published", "Start Auto=Vrai\r\n" + shownAt},
        {"auto start, hidden, the check page fails", "Start Auto=Vrai\r\nMinimize=Vrai\r\n", true},
        {"auto start, shown, the upload fails", "Start Auto=Vrai\r\n" + shownAt, false, true},
        {"stopped", shownAt},
    };
    // Before any answer (the desktop's case: the window comes while the check
    // page is asked), between the fetch and the upload, after the whole check.
    for (const Scene& scene : scenes) {
        const std::string expected = OnRealPorts(scene);
        for (int answered : {0, 1, 2}) {
            EXPECT_EQ(AttachedAfter(scene, answered), expected)
                << scene.name << ", attached after " << answered << " answer(s)";
        }
    }
}

TEST(StandInPorts, NoTrayFoundAtAttachShowsTheConsoleAsLoadWouldHave) {
    const Scene hidden{"hidden", "Start Auto=Vrai\r\nMinimize=Vrai\r\n"};
    std::string expected;
    {
        TempDir dir;
        ConsoleRig rig(dir.path());
        RecordingObserver none;
        rig.writeSettings(SettingsWith(hidden.settings));
        Answer(rig.internet, hidden);
        rig.console.trayAvailable = false;
        rig.console.Load();
        rig.internet.completeAll();
        expected = Outcome(rig, none);
    }
    TempDir dir;
    ConsoleStandIns standIns;
    ConsoleRig rig(
        dir.path(), "quorvel",
        RigPorts{.window = &standIns.window, .windows = &standIns.windows, .tray = &standIns.tray});
    RecordingObserver none;
    rig.writeSettings(SettingsWith(hidden.settings));
    Answer(rig.internet, hidden);
    rig.console.Load();
    EXPECT_FALSE(standIns.window.consoleVisible());
    standIns.window.attach(rig.window);
    standIns.windows.attach(rig.windows);
    standIns.tray.attach(rig.tray);
    rig.console.trayFound(false);
    rig.internet.completeAll();
    EXPECT_TRUE(rig.window.visible);
    EXPECT_EQ(Outcome(rig, none), expected);
}

TEST(StandInPorts, AStopBeforeTheWindowEndsTheConsoleWithNothingOwed) {
    TempDir dir;
    ConsoleStandIns standIns;
    ConsoleRig rig(
        dir.path(), "quorvel",
        RigPorts{.window = &standIns.window, .windows = &standIns.windows, .tray = &standIns.tray});
    rig.writeSettings(SettingsWith("Start Auto=Vrai\r\n"));
    rig.internet.hold = true;
    rig.console.Load();
    ASSERT_EQ(rig.internet.heldCount(), 1u);

    rig.console.endSession();  // a stop signal while the check page is asked

    EXPECT_TRUE(rig.console.unloaded());
    EXPECT_TRUE(standIns.window.quitAsked());
    EXPECT_EQ(rig.internet.aborts, 1);
    EXPECT_NE(ReadFileOrEmpty(dir.file("quorvel.cfg")).find("Start Auto=Vrai"), std::string::npos);
    // Attached all the same, the window would be told nothing that shows it,
    // and the tray's icon is gone again.
    standIns.window.attach(rig.window);
    standIns.tray.attach(rig.tray);
    EXPECT_FALSE(rig.window.visible);
    EXPECT_EQ(rig.window.quits, 0);
    ASSERT_FALSE(rig.tray.calls.empty());
    EXPECT_EQ(rig.tray.calls.back().message, NIM_DELETE);
}

TEST(StandInPorts, SystemEventsReachTheHandlerSubscribedBeforeTheirSourceCameUp) {
    StandInSystemEvents standIn;
    std::vector<SystemEvent> seen;
    standIn.subscribe([&seen](SystemEvent event) { seen.push_back(event); });
    FakeSystemEvents source;
    source.send(SystemEvent::NetworkBack);  // not this source's yet: nobody hears it
    standIn.attach(source);
    source.send(SystemEvent::ResumedFromSleep);
    source.send(SystemEvent::AddressChanged);
    EXPECT_EQ(seen, (std::vector<SystemEvent>{SystemEvent::ResumedFromSleep,
                                              SystemEvent::AddressChanged}));
}

}  // namespace
