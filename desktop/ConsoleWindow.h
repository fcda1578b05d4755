// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/ConsoleControls.h"
#include "ports/WindowSystem.h"

class QAction;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;

// A Windows colour value as Qt draws it: 0x00BBGGRR, or a system colour
// (high bit set) taken from the palette.
QColor WindowsColour(std::uint32_t value, const QPalette& palette);

// Where a window whose frame would lie at frame is shown whole: its own place
// when the screens' available areas cover it, otherwise moved onto the screen
// that holds most of it (or, when none does, the closest one).
QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& available);

// The commands of the console's controls and menus.
enum class ConsoleCommand {
    LabelIp,
    LabelLast,
    Frame3,
    Start,
    MenuAutostart,
    MenuSaveLog,
    MenuStartAtLogin,
    Log,
    Help,
    About,
    PopRestore,
    PopHide,
    PopLog,
    PopAbout,
    PopExit,
    // Beside the designed menus: Options and the tray pop-up.
    CheckNow,
    MenuNotify,
    Settings,
    PopCheckNow,
    PopSettings,
};

// The console window: draws the state it is given and reports every click,
// menu command, tick, minimise, close and move as a signal.
class ConsoleWindow : public QMainWindow, public WindowSystem {
    Q_OBJECT
  public:
    ConsoleWindow();
    ~ConsoleWindow() override;

    // Builds the controls and menus now; the first show does it otherwise.
    // Until then the window keeps the state it is given and runs Timer1.
    void ensureBuilt();
    bool built() const { return built_; }

    // With a tray the console keeps out of the taskbar; without one the
    // taskbar is the way back to a minimised console.
    void setTrayAvailable(bool available) { trayAvailable_ = available; }

    void showConsole() override;
    void hideConsole() override;
    bool consoleVisible() const override;
    void setConsoleNormal() override;
    void bringConsoleToFront() override;
    void focusConsole() override;
    void setConsoleHeight(int twips) override;
    void refreshConsole(const ConsoleControls& controls) override;
    void beep() override;
    void pumpEvents() override;
    void setPointer(MousePointer pointer) override;
    bool askQuit() override;
    float twipsPerPixelX() const override;
    void showPopupMenu() override;
    void quitApplication() override;

    // The exit question, built as it is shown.
    std::unique_ptr<QMessageBox> makeQuitQuestion();

    // Twips to pixels on this screen.
    int pixelsX(double twips) const;
    int pixelsY(double twips) const;

    // The tray's pop-up menu (built on first use).
    QMenu* popupMenu() {
        buildPopupMenu();
        return mPopupSys_;
    }
    // The "Notifications" check mark (the console keeps no state for it).
    void setNotifyChecked(bool checked);
    bool notifyChecked() const;
    const QTimer& timer1() const { return timer1_; }

  signals:
    void commandChosen(ConsoleCommand command);
    // An entry of the "Test Every" menu: the interval in minutes.
    void intervalChosen(int minutes);
    // A second of Timer1, while the state enables it.
    void ticked();
    // Pointer movement over the window's surface (buttons, shift keys, X and Y
    // in twips).
    void mouseMoved(int button, int shift, float x, float y);
    // The close box was used; the window stays until the program ends.
    void closeRequested();
    // The window state changed: 0 normal, 1 minimised, 2 maximised.
    void stateChanged(int windowState);
    // The window's outer edges moved to left and top (twips).
    void moved(float left, float top);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    void buildControls();
    void buildMenus();
    void buildPopupMenu();
    QAction* addItem(QMenu* menu, const char* name, const QString& caption, ConsoleCommand command);
    void forward(ConsoleCommand command);
    // A caption of the console's state as the screen shows it, in the program's language.
    QString shownCaption(const std::string& caption) const;
    void redraw();
    void applyPosition();
    void placeFrame();
    bool framed() const;
    void awaitSettling();
    void checkSettled();
    void reportMoved(QPoint at);
    void leaveOutOfTaskbar();
    // Text colours that stay readable on the palette in use.
    void applyTextColours();
    // Opens the first menu of the bar, as F10 and a lone Alt do.
    void openMenuBar();
    // The keys of the bar while a command on it (not a menu) is highlighted:
    // the arrows go on along the bar, Enter, Space and Down run it, Escape
    // leaves the bar. True when the key was one of them.
    bool barCommandKey(const QKeyEvent* key);
    // Runs the entry of menu that the letter typed chooses, if any.
    bool chooseByLetter(QMenu* menu, const QString& typed);
    // Grows the address label, its frame and the window beyond their
    // designed size by what the label's text needs, so any address shows
    // whole (a 39-character IPv6 address, or both of Address family=Both).
    void fitAddress();
    void fitStartButton();
    // The outer size: the designed one and what the addresses need.
    void applySize();
    // The publication targets' lines below the two boxes, when there are
    // any; the window grows by what they need.
    void drawTargetLines(const std::vector<TargetLine>& lines);
    void placeTargetLines();

    // The state drawn last; none before the first refresh.
    std::optional<ConsoleControls> state_;
    bool built_ = false;
    std::optional<int> heightTwips_;  // the outer height asked for
    bool trayAvailable_ = false;
    QTimer timer1_;
    bool frontPending_ = false;

    // Controls.
    QGroupBox* frame3_ = nullptr;
    QGroupBox* frame2_ = nullptr;
    QLabel* labelIp_ = nullptr;
    QLabel* labelLast_ = nullptr;
    QLabel* led1_ = nullptr;
    QPushButton* commandStart_ = nullptr;
    std::vector<QWidget*> pictures_;
    QSize addressExtra_;  // pixels the address needs beyond the design
    QLabel* targetLines_ = nullptr;
    int targetsExtra_ = 0;  // pixels the targets' lines add below the design
    int targetsWidth_ = 0;  // the client width the targets' lines need, margins included

    // Menus.
    QAction* timing2_ = nullptr;
    QAction* timing10_ = nullptr;
    QAction* timing60_ = nullptr;
    QAction* menuAutostart_ = nullptr;
    QAction* menuSaveLog_ = nullptr;
    QAction* menuStartAtLogin_ = nullptr;
    QAction* menuNotify_ = nullptr;
    bool notifyChecked_ = false;  // kept until the menu is built
    bool altAlone_ = false;       // Alt is down and no other key came with it
    QMenu* mPopupSys_ = nullptr;
    // The letters of the entries that have no access key in their caption.
    std::vector<std::pair<QAction*, QChar>> menuLetters_;

    // What was drawn last, so a refresh touches only what changed.
    struct Drawn {
        std::optional<std::string> labelIp;
        std::optional<std::string> labelIp6;
        std::optional<std::string> labelLast;
        std::optional<std::vector<TargetLine>> targetLines;
        // The causes and notices the address's tooltip and the frame's title were made of.
        std::optional<std::array<std::string, 6>> tipFrom;
        std::optional<std::string> commandStart;
        std::optional<std::uint32_t> labelIpBack;
        std::optional<std::uint32_t> led1Back;
        std::optional<float> left;
        std::optional<float> top;
    } drawn_;
    std::optional<QPoint> placedAt_;
    std::optional<QPoint> wanted_;  // the frame's corner the state asks for
    bool settling_ = false;         // the window manager has yet to put the frame there
    bool placedFramed_ = false;     // placed with the frame's margins known
    bool ownMove_ = false;          // inside our own move
    bool replacePending_ = false;   // placed again with a new size soon
    QTimer settlingCheck_;
    QElapsedTimer settlingStarted_;
};
