// SPDX-License-Identifier: GPL-3.0-or-later
// The console window on the offscreen platform, driven by the real console
// logic with fakes behind the other ports, in a temp program directory.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <string>
#include <vector>

#include "WindowsTestSupport.h"
#include "desktop/ConsoleWindow.h"
#include "desktop/ConsoleWiring.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"
#include "fixtures/TempDir.h"

namespace {

// Checks the console window by what its widgets show after the console logic has acted, and the
// logic by what the window sends it. Most tests build a WindowRig, whose constructor wires the
// window to the console and, by default, builds the widgets. load() then writes a settings file
// and runs the console's Load(). After that a test triggers menu actions, sends mouse events or
// calls the console's handlers, and compares widgets, console fields, the settings file and the
// calls the fakes recorded. The application must exist before any widget, so the rig derives from
// AppFirst: a base is constructed before the members. The tests of screen placement and colours
// call plain functions without a rig.
struct AppFirst {
    AppFirst() { EnsureApplication(); }
};

// The real console window, except that ending the program is only counted: a
// real end outside the main loop makes every later modal loop of the process
// (the exit question's among them) return at once.
struct TestConsoleWindow : ConsoleWindow {
    int quits = 0;
    void quitApplication() override { ++quits; }
};

// The real console window in front of the console logic, fakes behind the
// other ports.
struct WindowRig : AppFirst {
    // Members are built in this order and destroyed in reverse. The fakes take the directory's
    // path and the window's address, so both must come before them and outlive them.
    TempDir dir;
    TestConsoleWindow window;
    ConsoleRig fakes{dir.path(), "quorvel", RigPorts{.window = &window}};
    // These three are references into the fakes, not objects of their own, so they must stay
    // declared after them.
    FormConsole& console = fakes.console;
    FakeSecondaryWindows& windows = fakes.windows;
    FakeInternet& internet = fakes.internet;

    // Built at once by default, as a first show would build it (the test of
    // the late build asks for the program's way).
    explicit WindowRig(bool buildNow = true) {
        // Wiring comes before the build and on both paths, so a window that is built late is
        // already connected when the console runs.
        WireConsoleWindow(console, window);
        if (buildNow) {
            window.ensureBuilt();
        }
    }

    // The argument replaces the default text whole; nothing is merged. A caller that passes only
    // "Minimize=Vrai\r\n" hands over no TTimer line. What Load() does at the start, such as an
    // automatic check, has happened when this returns, so fake answers for it must be set before.
    void load(const std::string& settings = "TTimer=10\r\nMinimize=Faux\r\n") {
        fakes.writeSettings(SettingsWith(settings));
        console.Load();
    }
    // Reads the file again at each call, so a check sees what is on disk at that moment and not
    // what the console holds in memory.
    std::string config() const { return ReadFileOrEmpty(dir.file("quorvel.cfg")); }

    // Finds a control by object name at any depth below the window. The type must fit too: asking
    // for a QLabel under a push button's name gives null. A miss is reported with the name but
    // does not stop the test, so a caller that goes on to use the pointer needs its own ASSERT to
    // stop cleanly.
    template <typename T>
    T* find(const char* name) {
        T* child = window.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QAction* action(const char* name) { return find<QAction>(name); }
    void trigger(const char* name) { action(name)->trigger(); }
    // Reads the colour set in the palette's Window role, not painted pixels, so it works without
    // waiting for a repaint.
    QColor back(const char* name) { return find<QWidget>(name)->palette().color(QPalette::Window); }
};

// Asked of the application at each call because the colour depends on the style and platform; a
// fixed value would tie the tests to one of them.
QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

TEST(ConsoleWindowLayout, WindowAndControlsAsDesigned) {
    WindowRig rig;
    ConsoleWindow& w = rig.window;
    EXPECT_EQ(w.windowTitle(), "Quorvel");
    // Equal minimum and maximum sizes leave the user no range to drag in, while the program can
    // still change both together.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the user cannot resize it";
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());

    // 1440 twips an inch.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // At 96 dots an inch, 1440 twips give 96 pixels, and one pixel is 1440 / 96 = 15 twips.
    EXPECT_EQ(w.pixelsX(1440), qRound(screen->logicalDotsPerInchX()));
    EXPECT_FLOAT_EQ(w.twipsPerPixelX(), static_cast<float>(1440.0 / screen->logicalDotsPerInchX()));

    // A designed rectangle in twips, relative to the control's parent: the 120 of LabelLast counts
    // from the left edge of Frame3, not of the window. The parents are checked after the loop,
    // since the numbers mean nothing without them.
    struct Row {
        const char* name;
        int left, top, width, height;
    };
    for (const Row& row :
         {Row{"Frame3", 650, 50, 2055, 975}, Row{"LabelLast", 120, 480, 1815, 375},
          Row{"LabelIp", 120, 240, 1815, 255}, Row{"Frame2", 0, 50, 615, 975},
          Row{"CommandStart", 65, 600, 495, 255}, Row{"Led1", 200, 320, 255, 135},
          Row{"ImageIcon", 480, 1560, 480, 480}, Row{"ImageIcon_On_R", 1680, 1560, 480, 480},
          Row{"ImageIcon_On", 1080, 1560, 480, 480}}) {
        QWidget* control = rig.find<QWidget>(row.name);
        // Ends the test here on a missing control, because the next line dereferences it.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->geometry(), QRect(w.pixelsX(row.left), w.pixelsY(row.top),
                                             w.pixelsX(row.width), w.pixelsY(row.height)))
            << row.name;
    }
    EXPECT_EQ(rig.find<QLabel>("LabelLast")->parentWidget()->objectName(), "Frame3");
    EXPECT_EQ(rig.find<QLabel>("LabelIp")->parentWidget()->objectName(), "Frame3");
    EXPECT_EQ(rig.find<QPushButton>("CommandStart")->parentWidget()->objectName(), "Frame2");
    EXPECT_EQ(rig.find<QLabel>("Led1")->parentWidget()->objectName(), "Frame2");

    EXPECT_EQ(rig.find<QGroupBox>("Frame3")->title(), "Current IP");
    EXPECT_EQ(rig.find<QGroupBox>("Frame2")->title(), "");
    for (const char* name : {"Frame3", "LabelLast", "LabelIp"}) {
        EXPECT_EQ(rig.find<QWidget>(name)->toolTip(), "Clic for alarm erase") << name;
    }
    auto* labelIp = rig.find<QLabel>("LabelIp");
    EXPECT_EQ(labelIp->text(), "000.000.000.000");
    EXPECT_TRUE(labelIp->font().bold());
    EXPECT_DOUBLE_EQ(labelIp->font().pointSizeF(), 9.75);
    EXPECT_EQ(labelIp->textFormat(), Qt::PlainText) << "a page body is never rich text";
    EXPECT_TRUE(labelIp->alignment() & Qt::AlignHCenter);
    auto* labelLast = rig.find<QLabel>("LabelLast");
    EXPECT_EQ(labelLast->text(), "Last test");
    EXPECT_EQ(labelLast->palette().color(QPalette::WindowText), QColor(0x40, 0x40, 0x40));
    EXPECT_TRUE(labelLast->alignment() & Qt::AlignHCenter);
    auto* led = rig.find<QLabel>("Led1");
    EXPECT_EQ(led->frameShape(), QFrame::Box);
    EXPECT_EQ(led->palette().color(QPalette::Window), QColor(0x80, 0, 0));
    EXPECT_EQ(rig.find<QPushButton>("CommandStart")->text(), "Start");

    // After the start-up sets the outer height, the pictures stay out of sight
    // while the designed controls are all shown.
    rig.load();
    // The frames end at 50 + 975 = 1025 twips and the pictures start at 1560, so the height has to
    // fall between the two. At 96 dots an inch that is at least 71 and less than 104 pixels.
    const int visibleHeight = w.centralWidget()->height();
    EXPECT_GE(visibleHeight, w.pixelsY(1065));
    EXPECT_LT(visibleHeight, w.pixelsY(1560));
    for (const char* name : {"ImageIcon", "ImageIcon_On", "ImageIcon_On_R"}) {
        auto* picture = rig.find<QLabel>(name);
        EXPECT_GE(picture->y(), visibleHeight) << name;
        EXPECT_EQ(picture->pixmap().size(), QSize(32, 32)) << name;
    }
}

TEST(ConsoleWindowLayout, AHiddenStartBuildsNothingUntilTheFirstShowThenDrawsTheSame) {
    // Start Auto=Vrai makes the load itself run a check, and Minimize=Vrai keeps the window
    // hidden. Together they exercise a program that works without ever having drawn anything.
    const std::string settings =
        "TTimer=2\r\nStart Auto=Vrai\r\nSave Log=Vrai\r\n"
        "PositionH=300\r\nPositionV=450\r\nMinimize=Vrai\r\n";
    WindowRig late(false);
    // The answer is set before the load because the check runs inside it.
    late.internet.answer("198.51.100.9");
    late.load(settings);
    // The check has run and published; the window holds no widget, no menu bar.
    ASSERT_EQ(late.internet.uploadCalls.size(), 1u);
    EXPECT_FALSE(late.window.built());
    EXPECT_TRUE(late.window.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(late.window.findChild<QMenuBar*>(), nullptr);
    EXPECT_TRUE(late.window.timer1().isActive()) << "checking goes on while hidden";
    // What reaches an unbuilt window is kept for the build, not drawn.
    late.window.setNotifyChecked(true);
    EXPECT_TRUE(late.window.notifyChecked());
    QEvent paletteChange(QEvent::PaletteChange);
    // sendEvent delivers before it returns, so the next line already sees whether the palette
    // change caused a build.
    QApplication::sendEvent(&late.window, &paletteChange);
    EXPECT_FALSE(late.window.built());

    // Shown, it looks as a window built at once and given the same state.
    WindowRig early;
    early.internet.answer("198.51.100.9");
    early.load(settings);
    // Both windows go through the same restore, so the time of the build is the difference left
    // between them.
    late.console.mPopRestore_Click();
    early.console.mPopRestore_Click();
    ASSERT_TRUE(late.window.built());
    EXPECT_EQ(late.window.size(), early.window.size());
    EXPECT_EQ(late.window.pos(), early.window.pos());
    for (const char* name : {"LabelIp", "LabelLast"}) {
        EXPECT_EQ(late.find<QLabel>(name)->text(), early.find<QLabel>(name)->text()) << name;
        EXPECT_EQ(late.back(name), early.back(name)) << name;
    }
    // A fixed value beside the comparisons, since two equally blank windows would pass those.
    EXPECT_EQ(late.find<QLabel>("LabelIp")->text(), "198.51.100.9");
    EXPECT_EQ(late.back("Led1"), early.back("Led1"));
    EXPECT_EQ(late.find<QPushButton>("CommandStart")->text(),
              early.find<QPushButton>("CommandStart")->text());
    EXPECT_EQ(late.find<QPushButton>("CommandStart")->isEnabled(),
              early.find<QPushButton>("CommandStart")->isEnabled());
    for (const char* name : {"timing2", "timing10", "timing60", "MenuAutostart", "MenuSaveLog"}) {
        EXPECT_EQ(late.action(name)->isChecked(), early.action(name)->isChecked()) << name;
    }
    EXPECT_TRUE(late.action("timing2")->isChecked());
    EXPECT_TRUE(late.action("MenuNotify")->isChecked());

    // The tray's pop-up menu alone builds no console.
    WindowRig popup(false);
    popup.load(settings);
    popup.window.showPopupMenu();
    ASSERT_NE(popup.window.popupMenu(), nullptr);
    EXPECT_FALSE(popup.window.built());
    EXPECT_EQ(popup.window.findChild<QMenuBar*>(), nullptr);
    // Closes the menu again so that it does not stay open on screen beyond its check.
    popup.window.popupMenu()->hide();
}

TEST(ConsoleWindowMenus, CaptionsAndTreeAsDesigned) {
    WindowRig rig;
    QMenuBar* bar = rig.window.menuBar();
    // The designed words, each with its first character as its access key.
    std::vector<std::string> captions;
    for (QAction* a : bar->actions()) {
        captions.push_back(a->text().toStdString());
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"&Test Every", "&Options", "&Log", "&?"}));
    EXPECT_EQ(bar->actions()[2]->menu(), nullptr) << "Log is a command on the bar itself";
    EXPECT_EQ(bar->actions()[2]->objectName(), "menuLog");

    // Turns a menu into a list of texts with "-" for a separator, so one comparison covers
    // wording, order and grouping. Access keys stay in as their ampersands.
    auto items = [](const QMenu* menu) {
        std::vector<std::string> texts;
        for (QAction* a : menu->actions()) {
            texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        }
        return texts;
    };
    EXPECT_EQ(items(bar->actions()[0]->menu()),
              (std::vector<std::string>{"2 minute", "10 minute", "1 hour"}));
    // The designed items first; Check now, Notifications and Settings beside them.
    EXPECT_EQ(items(bar->actions()[1]->menu()),
              (std::vector<std::string>{"Auto start", "Save Log", "Start at &login", "-",
                                        "Check &now", "No&tifications", "S&ettings\u2026"}));
    EXPECT_EQ(items(bar->actions()[3]->menu()), (std::vector<std::string>{"?", "About"}));

    QMenu* popup = rig.window.popupMenu();
    EXPECT_EQ(popup->objectName(), "mPopupSys");
    EXPECT_EQ(popup->title(), "SysTray");
    EXPECT_EQ(items(popup),
              (std::vector<std::string>{"&Restore", "&Hide", "-", "Check &now", "&Settings\u2026",
                                        "-", "&Log", "About", "-", "&Exit"}));
    for (QAction* a : bar->actions()) {
        EXPECT_NE(a->menu(), popup) << "the pop-up menu is not on the bar";
    }
    // No check marks as designed: they come from the state.
    for (const char* name :
         {"timing2", "timing10", "timing60", "MenuAutostart", "MenuSaveLog", "MenuStartAtLogin"}) {
        EXPECT_TRUE(rig.action(name)->isCheckable()) << name;
        EXPECT_FALSE(rig.action(name)->isChecked()) << name;
    }
}

TEST(ConsoleWindowMenus, IntervalCheckMarksFollowTheChoiceAndAreSaved) {
    WindowRig rig;
    rig.load("TTimer=10\r\nMinimize=Faux\r\n");
    // Captures the rig by reference and reads the actions anew at each call, so the same lambda
    // serves before and after a trigger.
    auto marks = [&rig] {
        return std::vector<bool>{rig.action("timing2")->isChecked(),
                                 rig.action("timing10")->isChecked(),
                                 rig.action("timing60")->isChecked()};
    };
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));

    // The expected ttimer has a leading space: choosing "2 minute" stores " 2", and the saved line
    // reads "TTimer= 2". A value loaded from the file, such as the 10 above, has none here.
    struct Row {
        const char* item;
        std::string ttimer;
        std::vector<bool> marks;
    };
    for (const Row& row : {Row{"timing2", " 2", {true, false, false}},
                           Row{"timing2", " 2", {true, false, false}},  // already checked
                           Row{"timing60", " 60", {false, false, true}},
                           Row{"timing10", " 10", {false, true, false}}}) {
        // Puts a wrong value in the file before each choice. Otherwise the repeated timing2 row
        // would find the line left by the row before it and pass without a save.
        WriteFileBytes(rig.dir.file("quorvel.cfg"), "[Settings]\r\nTTimer=x\r\n");
        rig.trigger(row.item);
        EXPECT_EQ(marks(), row.marks) << row.item;
        EXPECT_EQ(rig.console.TTimer, row.ttimer);
        EXPECT_NE(rig.config().find("TTimer=" + row.ttimer + "\r\n"), std::string::npos)
            << rig.config();
    }
}

TEST(ConsoleWindowMenus, AutoStartStartsLocksTheButtonAndIsSaved) {
    WindowRig rig;
    rig.load();
    auto* button = rig.find<QPushButton>("CommandStart");

    // Switching on has three effects at once: the setting is saved, a check runs, and the button
    // changes to Stop but is locked, so checking cannot be stopped from it while auto start is on.
    rig.trigger("MenuAutostart");
    EXPECT_TRUE(rig.action("MenuAutostart")->isChecked());
    EXPECT_EQ(rig.console.StartAuto, "Vrai");
    EXPECT_NE(rig.config().find("Start Auto=Vrai"), std::string::npos);
    EXPECT_EQ(rig.internet.fetchedUrls.size(), 1u) << "a check runs at once";
    EXPECT_EQ(button->text(), "Stop");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(rig.window.timer1().isActive());

    // Switching off unlocks the button and saves Faux, but does not stop the timer. Auto start and
    // running are separate states.
    rig.trigger("MenuAutostart");
    EXPECT_FALSE(rig.action("MenuAutostart")->isChecked());
    EXPECT_EQ(rig.console.StartAuto, "Faux");
    EXPECT_NE(rig.config().find("Start Auto=Faux"), std::string::npos);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Stop") << "checking goes on until Stop";
    EXPECT_TRUE(rig.window.timer1().isActive());
}

TEST(ConsoleWindowMenus, SaveLogTogglesItsMarkAndTheSettingAndRefillsTheLog) {
    WindowRig rig;
    rig.load();
    struct Row {
        bool checked;
        const char* value;
    };
    // Both rows use the same rig, so the second trigger undoes the first and the order of the rows
    // matters.
    for (const Row& row : {Row{true, "Vrai"}, Row{false, "Faux"}}) {
        // Emptied before each trigger, so the comparison below holds for this trigger alone and
        // also fails on an extra call.
        rig.windows.calls.clear();
        rig.trigger("MenuSaveLog");
        EXPECT_EQ(rig.action("MenuSaveLog")->isChecked(), row.checked);
        EXPECT_EQ(rig.console.SauverLog, row.value);
        EXPECT_NE(rig.config().find(std::string("Save Log=") + row.value), std::string::npos);
        EXPECT_EQ(rig.windows.calls, (std::vector<std::string>{"logInitText"}));
    }
}

TEST(ConsoleWindowMenus, WindowCommandsReachTheSecondaryWindows) {
    struct Row {
        const char* item;
        const char* call;
    };
    // The commands on the bar show a window, while the Log and About of the pop-up menu toggle
    // theirs. Each row therefore names a different call, even where the captions agree.
    for (const Row& row :
         {Row{"menuLog", "showLog"}, Row{"Menuhelp", "showHelp"}, Row{"menuabout", "showAbout"},
          Row{"mpopLog", "toggleLog"}, Row{"mpopabout", "toggleAbout"}}) {
        // A new rig for each row, so no command runs in a state left by another.
        WindowRig rig;
        rig.load();
        rig.windows.calls.clear();
        rig.trigger(row.item);
        EXPECT_EQ(rig.windows.calls, (std::vector<std::string>{row.call})) << row.item;
    }
}

TEST(ConsoleWindowShowHide, HideRestoreAndMinimise) {
    WindowRig rig;
    rig.load();
    ASSERT_TRUE(rig.window.isVisible());

    rig.trigger("mpopcache");
    EXPECT_FALSE(rig.window.isVisible());
    rig.trigger("mPopRestore");
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());

    // Minimising hides: the tray icon is the way back.
    rig.window.setWindowState(Qt::WindowMinimized);
    // The hiding may come from the event loop after the state change, so this waits for it, up to
    // two seconds, instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&rig] { return !rig.window.isVisible(); }, 2000));
    // The handler takes X in twips, so the 514 is scaled first; at 15 twips a pixel it is 7710.
    // With the window hidden, this move brings it back.
    rig.console.Form_MouseMove(0, 0, 514 * rig.window.twipsPerPixelX(), 0);
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());
}

TEST(ConsoleWindowShowHide, WithoutATrayMinimisingMinimises) {
    WindowRig rig;
    // Set before the load, because the load already depends on it: with no tray to come back from,
    // the window is shown in spite of Minimize=Vrai.
    rig.console.trayAvailable = false;
    rig.load("Minimize=Vrai\r\n");
    ASSERT_TRUE(rig.window.isVisible()) << "shown whatever Minimize says";
    rig.window.setWindowState(Qt::WindowMinimized);
    // That something does not happen cannot be waited for, so the event loop gets a fixed 50 ms in
    // which a late hide would show.
    QTest::qWait(50);
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_TRUE(rig.window.isMinimized());
}

TEST(ConsoleWindowExit, TheQuestionIsAnsweredInItsBox) {
    // One way to leave and what should follow. "answer" is the button pressed in the box, and
    // nullopt marks the row where no question is expected: leaving from the pop-up menu while the
    // window is hidden ends at once.
    struct Row {
        const char* how;
        bool visible;
        std::optional<bool> answer;
        bool ends;
        bool asked;
    };
    for (const Row& row :
         {Row{"exit", true, false, false, true}, Row{"exit", true, true, true, true},
          Row{"exit", false, std::nullopt, true, false}, Row{"close", true, false, false, true},
          Row{"close", true, true, true, true}}) {
        WindowRig rig;
        rig.load();
        if (!row.visible) {
            rig.window.hideConsole();
        }
        // An answer ready for a question that is not asked stays unused.
        QuestionAnswerer answerer(row.answer.value_or(false) ? QMessageBox::Yes : QMessageBox::No);
        if (std::string(row.how) == "exit") {
            rig.trigger("mPopExit");
        } else {
            rig.window.close();
        }
        SCOPED_TRACE(std::string(row.how) + (row.visible ? " visible" : " hidden"));
        EXPECT_EQ(rig.console.unloaded(), row.ends);
        EXPECT_EQ(answerer.answered(), row.asked);
        if (row.asked) {
            EXPECT_EQ(answerer.question(), "Quit Quorvel ?");
        }
        // The last tray call tells the outcome: the icon is removed when the program ends, and
        // after a No the last call is still the one that added it.
        EXPECT_EQ(rig.fakes.tray.calls.back().message, row.ends ? NIM_DELETE : NIM_ADD);
        if (!row.ends) {
            EXPECT_TRUE(rig.window.isVisible());
        }
    }
}

TEST(ConsoleWindowExit, TheQuestionAsShown) {
    WindowRig rig;
    // The box is built but not run, so its texts and buttons can be read without entering a modal
    // loop.
    auto box = rig.window.makeQuitQuestion();
    EXPECT_EQ(box->windowTitle(), "Quorvel");
    EXPECT_EQ(box->text(), "Quit Quorvel ?");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
}

TEST(ConsoleWindowDrawing, StartAlarmTicksClearAndStop) {
    WindowRig rig;
    rig.load();
    // Set before the click, since the click runs the whole check before it returns and the label
    // is read right after it.
    rig.internet.answer("198.51.100.7");
    auto* button = rig.find<QPushButton>("CommandStart");
    auto* labelIp = rig.find<QLabel>("LabelIp");
    auto* labelLast = rig.find<QLabel>("LabelLast");
    const QColor red(0xFF, 0, 0);
    const QColor darkRed(0x80, 0, 0);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Stop");
    EXPECT_EQ(labelIp->text(), "198.51.100.7");
    // The expected text is formed from the fake clock's own time, so it does not depend on when
    // the test runs.
    const std::tm& when = rig.fakes.clock.when;
    EXPECT_EQ(labelLast->text().toStdString(),
              "Last test\n" + ShortDate(when) + " " + LongTime(when));
    EXPECT_EQ(rig.back("Led1"), red);
    EXPECT_EQ(rig.back("LabelIp"), ButtonFace());
    EXPECT_TRUE(rig.window.timer1().isActive());
    EXPECT_EQ(rig.console.FlagAlarme, 1);

    // The alarm blinks the address label; the LED blinks every tick.
    rig.console.Timer1_Timer();
    EXPECT_EQ(rig.back("LabelIp"), red);
    EXPECT_EQ(rig.back("Led1"), darkRed);
    rig.console.Timer1_Timer();
    EXPECT_EQ(rig.back("LabelIp"), ButtonFace());
    EXPECT_EQ(rig.back("Led1"), red);
    rig.console.Timer1_Timer();
    EXPECT_EQ(rig.back("LabelIp"), red);

    // A click on the address clears the alarm; the next tick shows it.
    QTest::mouseClick(labelIp, Qt::LeftButton);
    EXPECT_EQ(rig.console.FlagAlarme, 0);
    rig.console.Timer1_Timer();
    EXPECT_EQ(rig.back("LabelIp"), ButtonFace());

    // The same button now stops: the LED goes dark and the timer is off, where a locked auto start
    // would have refused the click.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), "Start");
    EXPECT_EQ(rig.back("Led1"), darkRed);
    EXPECT_FALSE(rig.window.timer1().isActive());
}

// Every address shows whole: the label, its frame and the window grow by
// what the text needs, and the line under the label moves down with it. The
// same cases run at 2x (CTest ConsoleWindowAddressAt2x: QT_SCALE_FACTOR=2).
TEST(ConsoleWindowAddress, AnyAddressShowsWhole) {
    // Set only for a scaled run. When it is empty the scale check below is skipped; when set, a
    // scale that was not applied ends the test instead of letting it pass at 1x.
    const QByteArray scale = qgetenv("QUORVEL_EXPECT_SCALE");
    const struct {
        const char* name;
        const char* http;  // [HTTP] lines
        // One entry for each fetch, used in order. The "both" row needs two, IPv4 first, and the
        // label then shows one address a line.
        std::vector<FetchResult> answers;
        QString shown;
    } rows[] = {
        {"IPv4", "", {{true, "203.0.113.7", {}}}, "203.0.113.7"},
        {"39-character IPv6",
         "",
         {{true, "2001:0db8:1234:5678:9abc:def0:1234:5678", {}}},
         "2001:0db8:1234:5678:9abc:def0:1234:5678"},
        {"both",
         "Address family=Both\r\n",
         {{true, "203.0.113.7", {}}, {true, "2001:0db8:1234:5678:9abc:def0:1234:5678", {}}},
         "203.0.113.7\n2001:0db8:1234:5678:9abc:def0:1234:5678"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig rig;
        if (!scale.isEmpty()) {
            ASSERT_EQ(rig.window.devicePixelRatio(), scale.toDouble()) << "the scale did not take";
        }
        // Written here and not through load(), which takes [Settings] lines only, while these rows
        // also need [HTTP] lines.
        rig.fakes.writeSettings(
            SettingsText{.settings = "TTimer=10\r\nMinimize=Faux\r\n", .http = row.http}.text());
        rig.console.Load();
        rig.internet.fetches = {row.answers.begin(), row.answers.end()};
        rig.console.CommandStart_Click();

        auto* label = rig.find<QLabel>("LabelIp");
        auto* last = rig.find<QLabel>("LabelLast");
        auto* frame = rig.find<QWidget>("Frame3");
        EXPECT_EQ(label->text(), row.shown);
        // Measures the text in the label's own font. Line breaks count, so the two addresses of
        // "both" ask for two lines of height.
        const QSize needed = label->fontMetrics().size(0, label->text());
        EXPECT_GE(label->contentsRect().width(), needed.width());
        EXPECT_GE(label->contentsRect().height(), needed.height());
        // Inside its frame, the frame inside the window, nothing over the
        // "Last test" line.
        EXPECT_TRUE(frame->rect().contains(label->geometry())) << label->geometry().width();
        EXPECT_TRUE(rig.window.centralWidget()->rect().contains(frame->geometry()));
        // QRect's bottom() is top + height - 1, the last row inside the label, so a label that
        // ends exactly where the next line begins still passes.
        EXPECT_LE(label->geometry().bottom(), last->geometry().top());
        EXPECT_GE(rig.window.centralWidget()->height(), frame->geometry().bottom());
        if (std::string(row.name) == "IPv4") {
            // A dotted IPv4 address fits the design.
            EXPECT_EQ(label->geometry(), QRect(rig.window.pixelsX(120), rig.window.pixelsY(240),
                                               rig.window.pixelsX(1815), rig.window.pixelsY(255)));
        }
    }
}

// A line per publication target below the boxes once the address goes
// beyond the FTP file alone; the FTP file alone keeps the designed window.
TEST(ConsoleWindowTargets, ALinePerTargetOnlyBeyondTheFtpFileAlone) {
    // "blocks" is raw settings text added after the usual file, and "lines" is what the label
    // should show, empty where it should stay hidden. With causeInTip the reason for a failure is
    // looked for in the tool tip, while the line itself says just "not published".
    const struct {
        const char* name;
        std::string blocks;
        QString lines;
        bool causeInTip;
    } rows[] = {
        {"FTP file alone", "", "", false},
        {"with a DNS update whose key has no secret",
         "[DNS update]\r\nServer=192.0.2.53\r\nZone=example.org\r\nName=home.example.org\r\n"
         "Key name=home-key\r\n",
         "FTP ftp.example.org: 203.0.113.7\nDNS update home.example.org: not published", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WindowRig rig;
        rig.fakes.writeSettings(
            SettingsText{.host = "ftp.example.org", .settings = "TTimer=10\r\nMinimize=Faux\r\n"}
                .text() +
            row.blocks);
        rig.console.Load();
        rig.internet.fetches = {{true, "203.0.113.7", {}}};
        rig.console.CommandStart_Click();

        auto* lines = rig.find<QLabel>("TargetLines");
        auto* frame = rig.find<QWidget>("Frame3");
        // The window as every other test here has it.
        WindowRig plain;
        plain.load();
        const int designed = plain.window.centralWidget()->height();
        if (row.lines.isEmpty()) {
            // isHidden() speaks of the label itself, whereas isVisible() would also be false
            // because of a hidden parent.
            EXPECT_TRUE(lines->isHidden());
            EXPECT_EQ(rig.window.centralWidget()->height(), designed);
            EXPECT_EQ(rig.window.size(), plain.window.size());
            continue;
        }
        EXPECT_FALSE(lines->isHidden());
        EXPECT_EQ(lines->text(), row.lines);
        EXPECT_EQ(lines->toolTip().contains("key secret"), row.causeInTip)
            << lines->toolTip().toStdString();
        // Below the boxes, whole inside the window, which grew to hold it.
        EXPECT_GT(lines->geometry().top(), frame->geometry().bottom());
        EXPECT_TRUE(rig.window.centralWidget()->rect().contains(lines->geometry()));
        EXPECT_GE(lines->height(), lines->fontMetrics().size(0, lines->text()).height());
        // No line cut off: the window widens for the longest.
        EXPECT_GE(lines->width(), lines->fontMetrics().size(0, lines->text()).width());
        EXPECT_GT(rig.window.centralWidget()->height(), designed);
    }
}

TEST(ConsoleWindowDrawing, ClicksOnTheLastTestLineAndTheFrameClearTheAlarm) {
    for (const char* name : {"LabelLast", "Frame3"}) {
        WindowRig rig;
        rig.load();
        QTest::mouseClick(rig.find<QPushButton>("CommandStart"), Qt::LeftButton);
        // The alarm has to be on first, or the zero after the click would prove nothing.
        ASSERT_EQ(rig.console.FlagAlarme, 1);
        // The point (2, 2) is in the widget's own corner. In Frame3 the labels start at 120 by 240
        // twips, 8 by 16 pixels at 96 dots an inch, so this point is on the frame and not on a
        // label.
        QTest::mouseClick(rig.find<QWidget>(name), Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(rig.console.FlagAlarme, 0) << name;
    }
}

TEST(ConsoleWindowDrawing, PointerMovesOverTheSurfaceReachTheConsoleInTwips) {
    WindowRig rig;
    rig.load();
    QWidget* surface = rig.window.centralWidget();
    // Sends the move straight to the surface, without moving a real pointer, and x is in pixels.
    // The handler has run when this returns.
    auto move = [surface](int x) {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, 5), surface->mapToGlobal(QPointF(x, 5)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(surface, &event);
    };
    move(40);
    EXPECT_TRUE(rig.window.isVisible()) << "an ordinary move is ignored";
    // Were X not turned into twips, the console would not read 514 here.
    move(514);
    EXPECT_FALSE(rig.window.isVisible());
}

TEST(ConsoleWindowPlacement, PositionComesFromTheStateAndStaysOnScreen) {
    WindowRig rig;
    // PositionV is the horizontal place and PositionH the vertical one, whatever their letters
    // suggest: 1500 goes through pixelsX and 750 through pixelsY. At 96 dots an inch the window
    // stands at (100, 50).
    rig.load("Minimize=Faux\r\nPositionV=1500\r\nPositionH=750\r\n");
    EXPECT_EQ(rig.window.pos(), QPoint(rig.window.pixelsX(1500), rig.window.pixelsY(750)));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Far off to the right and above, so both directions have to be corrected by the refresh.
    rig.console.controls.Left = 900000;
    rig.console.controls.Top = -900000;
    rig.window.refreshConsole(rig.console.controls);
    // pos() includes the window frame, so it is paired with the size of frameGeometry(); the plain
    // size would leave out the title bar and borders.
    EXPECT_TRUE(area.contains(QRect(rig.window.pos(), rig.window.frameGeometry().size())))
        << rig.window.pos().x() << "," << rig.window.pos().y();
    // Only a move by the user changes what the settings keep.
    EXPECT_EQ(rig.console.controls.Left, 900000);
    EXPECT_EQ(rig.console.controls.Top, -900000);
}

// A frame that the screens cover together stays where it is, even across their border. Otherwise
// it is pushed just far enough into one screen. For the 14 x 68 corner that is the first: x = 1024
// - 200 = 824 and y = 768 - 100 = 668. A frame beyond both goes to the nearer screen: x = 1824 -
// 200 = 1624, y = 600 - 100 = 500. One too large for the screen starts at its top left corner, and
// with no screens the position comes back unchanged.
TEST(ConsoleWindowPlacement, PlaceOnScreensTable) {
    const QRect primary(0, 0, 1024, 768);
    const QRect second(1024, 0, 800, 600);
    struct Row {
        const char* name;
        QRect frame;
        QPoint expected;
    };
    for (const Row& row : {
             Row{"on screen", QRect(100, 100, 200, 100), QPoint(100, 100)},
             Row{"on the second screen", QRect(1100, 50, 200, 100), QPoint(1100, 50)},
             Row{"across both screens", QRect(950, 100, 200, 100), QPoint(950, 100)},
             Row{"partly off at the left", QRect(-150, 10, 200, 100), QPoint(0, 10)},
             Row{"partly below the second", QRect(1100, 550, 200, 100), QPoint(1100, 500)},
             Row{"a corner of 14 x 68 only", QRect(1010, 700, 200, 100), QPoint(824, 668)},
             Row{"beyond every screen, nearest the second", QRect(5000, 5000, 200, 100),
                 QPoint(1624, 500)},
             Row{"left of every screen", QRect(-5000, -20, 200, 100), QPoint(0, 0)},
             Row{"larger than the screen", QRect(-10, -10, 1100, 900), QPoint(0, 0)},
         }) {
        EXPECT_EQ(PlaceOnScreens(row.frame, {primary, second}), row.expected) << row.name;
    }
    EXPECT_EQ(PlaceOnScreens(QRect(-50, -50, 10, 10), {}), QPoint(-50, -50)) << "no screen";
}

TEST(ConsoleWindowColours, WindowsValuesToQt) {
    // There is no rig here to create the application, so the test does it before it uses a
    // palette.
    EnsureApplication();
    QPalette palette;
    // An unlikely colour, so the last check can pass only if the value with the top bit set is
    // looked up in the palette handed in. The other values are read as bytes with red lowest: 0x80
    // gives red 0x80 and no green or blue.
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    EXPECT_EQ(WindowsColour(0x80, palette), QColor(0x80, 0, 0));
    EXPECT_EQ(WindowsColour(0xFF, palette), QColor(0xFF, 0, 0));
    EXPECT_EQ(WindowsColour(0x404040, palette), QColor(0x40, 0x40, 0x40));
    EXPECT_EQ(WindowsColour(0x00FF00, palette), QColor(0, 0xFF, 0));
    EXPECT_EQ(WindowsColour(0xFF0000, palette), QColor(0, 0, 0xFF)) << "blue is the high byte";
    EXPECT_EQ(WindowsColour(0x8000000F, palette), QColor(1, 2, 3));
}

}  // namespace
