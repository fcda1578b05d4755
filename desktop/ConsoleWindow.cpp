// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/ConsoleWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "base/Catalogue.h"
#include "desktop/Contrast.h"
#include "desktop/TrayAdapter.h"
#include "desktop/WindowSupport.h"

#ifdef QUORVEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kClientWidthTwips = 2715;
constexpr int kClientHeightTwips = 1065;
constexpr int kPicturesTopTwips = 1560;
// How long a shown window waits for the window manager to frame and place it.
constexpr int kFramingMilliseconds = 10000;
// The designed places that grow with a long address.
constexpr QRect kFrame3Twips(650, 50, 2055, 975);
constexpr QRect kLabelIpTwips(120, 240, 1815, 255);
constexpr QRect kLabelLastTwips(120, 480, 1815, 375);
constexpr std::uint32_t kColourLastTest = 0x404040;
constexpr const char* kAlarmTip = QT_TRANSLATE_NOOP("ConsoleWindow", "Clic for alarm erase");
constexpr const char* kFrame3Caption = QT_TRANSLATE_NOOP("ConsoleWindow", "Current IP");
// The frame's caption while the address shown is not on the server yet.
constexpr const char* kNotPublishedTitle = QT_TRANSLATE_NOOP("ConsoleWindow", "Not published yet");
// The kinds of publication target whose name has words to translate.
constexpr const char* kTargetKinds[] = {QT_TRANSLATE_NOOP("ConsoleWindow", "DNS update"),
                                        QT_TRANSLATE_NOOP("ConsoleWindow", "FTP over TLS")};
// Where the targets' lines start: below the two boxes, in twips.
constexpr int kTargetLinesTopTwips = 1050;
constexpr int kTargetLinesLeftTwips = 60;

void SetBackColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

void SetChecked(QAction* action, bool checked) {
    if (action->isChecked() != checked) {
        action->setChecked(checked);
    }
}

// Mouse button and shift states as the console's mouse events count them.
int ButtonState(Qt::MouseButtons buttons) {
    return ((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0) |
           ((buttons & Qt::MiddleButton) ? 4 : 0);
}
int ShiftState(Qt::KeyboardModifiers modifiers) {
    return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
           ((modifiers & Qt::AltModifier) ? 4 : 0);
}

// The window's bare surface: pointer movement over it reaches the console.
class Surface : public QWidget {
  public:
    std::function<void(QMouseEvent*)> moved;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (moved) {
            moved(event);
        }
    }
};

// A left click: pressed and released over the control.
bool IsClick(const QWidget* widget, const QMouseEvent* event) {
    return event->button() == Qt::LeftButton &&
           widget->rect().contains(event->position().toPoint());
}

// A control that reports a left click: pressed and released over it.
template <typename Base>
class Clickable : public Base {
  public:
    using Base::Base;
    std::function<void()> clicked;

  protected:
    // Taking the press makes the release come here.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            event->accept();
            return;
        }
        Base::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (IsClick(this, event) && clicked) {
            clicked();
        }
        Base::mouseReleaseEvent(event);
    }
};
using ClickLabel = Clickable<QLabel>;
using ClickFrame = Clickable<QGroupBox>;

}  // namespace

QColor WindowsColour(std::uint32_t value, const QPalette& palette) {
    if ((value & 0x80000000u) != 0) {
        switch (value & 0xFFu) {
            case 0x05:  // window background
                return palette.color(QPalette::Base);
            case 0x08:  // window text
                return palette.color(QPalette::Text);
            case 0x12:  // button text
                return palette.color(QPalette::ButtonText);
            default:  // 0x0F, button face, and the rest
                return palette.color(QPalette::Button);
        }
    }
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

QPoint PlaceOnScreens(const QRect& frame, const QList<QRect>& available) {
    QRegion covered;
    for (const QRect& area : available) {
        covered += area;
    }
    if (available.isEmpty() || QRegion(frame).subtracted(covered).isEmpty()) {
        return frame.topLeft();
    }
    // The screen that holds most of it, or else the closest one.
    auto distance = [&frame](const QRect& area) {
        const int dx = std::max({0, area.left() - frame.right(), frame.left() - area.right()});
        const int dy = std::max({0, area.top() - frame.bottom(), frame.top() - area.bottom()});
        return static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
    };
    auto shared = [&frame](const QRect& area) {
        const QRect seen = frame.intersected(area);
        return static_cast<long long>(seen.width()) * seen.height();
    };
    const QRect* nearest = &available.front();
    for (const QRect& area : available) {
        if (shared(area) > shared(*nearest) ||
            (shared(area) == shared(*nearest) && distance(area) < distance(*nearest))) {
            nearest = &area;
        }
    }
    // Inside it; a window larger than the screen keeps its title bar on it.
    const QRect& area = *nearest;
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

ConsoleWindow::ConsoleWindow()
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("FormConsole");
    setWindowTitle("Quorvel");
    setWindowIcon(TrayPicture(kIconIdle));
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &ConsoleWindow::ticked);
    settlingCheck_.setInterval(20);
    connect(&settlingCheck_, &QTimer::timeout, this, &ConsoleWindow::checkSettled);
    // The controls and menus wait for the first show: a console that starts
    // hidden checks and publishes without paying for fonts, sizing and the
    // style's menu icons first.
}

void ConsoleWindow::ensureBuilt() {
    if (built_) {
        return;
    }
    built_ = true;
    buildControls();
    buildMenus();
    // The address label's tooltip (the cause of a failure) shows even while
    // another program has the keyboard.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // F10 and a lone Alt reach the menus from the keyboard.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, &ConsoleWindow::openMenuBar);
    QApplication::instance()->installEventFilter(this);
    applyTextColours();
    // Until the start-up sets the outer height, show the designed client area.
    applySize();
    if (state_) {
        const ConsoleControls last = *state_;
        refreshConsole(last);
    }
}

ConsoleWindow::~ConsoleWindow() = default;

int ConsoleWindow::pixelsX(double twips) const {
    return TwipsToPixelsX(this, twips);
}
int ConsoleWindow::pixelsY(double twips) const {
    return TwipsToPixelsY(this, twips);
}
float ConsoleWindow::twipsPerPixelX() const {
    return TwipsPerPixelX(this);
}

void ConsoleWindow::buildControls() {
    auto* surface = new Surface;
    surface->setObjectName("surface");
    surface->setMouseTracking(true);
    surface->moved = [this](QMouseEvent* event) {
        const QPointF at = event->position();
        emit mouseMoved(ButtonState(event->buttons()), ShiftState(event->modifiers()),
                        PixelsToTwipsX(this, at.x()), PixelsToTwipsY(this, at.y()));
    };
    // The controls use the window's default font; MS Sans Serif where it exists.
    QFont font("MS Sans Serif");
    font.setPointSizeF(8.25);
    surface->setFont(font);
    setCentralWidget(surface);

    auto place = [this](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(pixelsX(left), pixelsY(top), pixelsX(width), pixelsY(height));
    };

    auto* frame3 = new ClickFrame(tr(kFrame3Caption), surface);
    frame3->setObjectName("Frame3");
    frame3->setToolTip(tr(kAlarmTip));
    frame3->clicked = [this] { forward(ConsoleCommand::Frame3); };
    place(frame3, kFrame3Twips.x(), kFrame3Twips.y(), kFrame3Twips.width(), kFrame3Twips.height());
    frame3_ = frame3;

    auto* labelLast = new ClickLabel(tr("Last test"), frame3);
    labelLast->setObjectName("LabelLast");
    labelLast->setTextFormat(Qt::PlainText);
    labelLast->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labelLast->setToolTip(tr(kAlarmTip));
    labelLast->clicked = [this] { forward(ConsoleCommand::LabelLast); };
    place(labelLast, kLabelLastTwips.x(), kLabelLastTwips.y(), kLabelLastTwips.width(),
          kLabelLastTwips.height());
    labelLast_ = labelLast;

    auto* labelIp = new ClickLabel("000.000.000.000", frame3);
    labelIp->setObjectName("LabelIp");
    labelIp->setTextFormat(Qt::PlainText);
    labelIp->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labelIp->setToolTip(tr(kAlarmTip));
    QFont bold("MS Sans Serif");
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    labelIp->setFont(bold);
    labelIp->setAutoFillBackground(true);
    SetBackColour(labelIp, WindowsColour(kColourButtonFace, labelIp->palette()));
    labelIp->clicked = [this] { forward(ConsoleCommand::LabelIp); };
    place(labelIp, kLabelIpTwips.x(), kLabelIpTwips.y(), kLabelIpTwips.width(),
          kLabelIpTwips.height());
    labelIp_ = labelIp;

    frame2_ = new QGroupBox(surface);
    frame2_->setObjectName("Frame2");
    place(frame2_, 0, 50, 615, 975);

    commandStart_ = new QPushButton(tr("Start"), frame2_);
    commandStart_->setObjectName("CommandStart");
    connect(commandStart_, &QPushButton::clicked, this, [this] { forward(ConsoleCommand::Start); });
    place(commandStart_, 65, 600, 495, 255);
    fitStartButton();

    led1_ = new QLabel(frame2_);
    led1_->setObjectName("Led1");
    led1_->setFrameShape(QFrame::Box);
    led1_->setLineWidth(1);
    led1_->setAutoFillBackground(true);
    SetBackColour(led1_, WindowsColour(kColourDarkRed, led1_->palette()));
    place(led1_, 200, 320, 255, 135);

    // One line per publication target, shown only when there are some.
    targetLines_ = new QLabel(surface);
    targetLines_->setObjectName("TargetLines");
    targetLines_->setTextFormat(Qt::PlainText);
    targetLines_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    targetLines_->hide();

    // The sources of the tray pictures, below the visible part of the window.
    const struct {
        const char* name;
        std::uint32_t handle;
        int left;
    } pictures[] = {{"ImageIcon", kIconIdle, 480},
                    {"ImageIcon_On_R", kIconAlarm, 1680},
                    {"ImageIcon_On", kIconOn, 1080}};
    for (const auto& picture : pictures) {
        auto* image = new QLabel(surface);
        image->setObjectName(picture.name);
        image->setPixmap(QPixmap::fromImage(TrayImage(picture.handle)));
        place(image, picture.left, kPicturesTopTwips, 480, 480);
        pictures_.push_back(image);
    }
}

QAction* ConsoleWindow::addItem(QMenu* menu, const char* name, const QString& caption,
                                ConsoleCommand command) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, command] { forward(command); });
    return action;
}

void ConsoleWindow::buildMenus() {
    buildPopupMenu();
    QMenuBar* bar = menuBar();

    // The captions' words as designed, each with its first character as the
    // access key (Alt and that character), underlined where the style shows
    // access keys.
    QMenu* duree = bar->addMenu(tr("&Test Every"));
    duree->setObjectName("duree");
    const struct {
        const char* name;
        const char* caption;
        int index;
        QAction** item;
    } intervals[] = {{"timing2", QT_TR_NOOP("2 minute"), 2, &timing2_},
                     {"timing10", QT_TR_NOOP("10 minute"), 10, &timing10_},
                     {"timing60", QT_TR_NOOP("1 hour"), 60, &timing60_}};
    for (const auto& interval : intervals) {
        QAction* action = duree->addAction(tr(interval.caption));
        action->setObjectName(interval.name);
        action->setCheckable(true);
        int index = interval.index;
        connect(action, &QAction::triggered, this, [this, index] {
            emit intervalChosen(index);
            redraw();
        });
        *interval.item = action;
    }

    QMenu* option = bar->addMenu(tr("&Options"));
    option->setObjectName("option");
    menuAutostart_ =
        addItem(option, "MenuAutostart", tr("Auto start"), ConsoleCommand::MenuAutostart);
    menuAutostart_->setCheckable(true);
    menuSaveLog_ = addItem(option, "MenuSaveLog", tr("Save Log"), ConsoleCommand::MenuSaveLog);
    menuSaveLog_->setCheckable(true);
    menuStartAtLogin_ = addItem(option, "MenuStartAtLogin", tr("Start at &login"),
                                ConsoleCommand::MenuStartAtLogin);
    menuStartAtLogin_->setCheckable(true);
    option->addSeparator();
    addItem(option, "MenuCheckNow", tr("Check &now"), ConsoleCommand::CheckNow);
    menuNotify_ = addItem(option, "MenuNotify", tr("No&tifications"), ConsoleCommand::MenuNotify);
    menuNotify_->setCheckable(true);
    menuNotify_->setChecked(notifyChecked_);
    addItem(option, "MenuSettings", tr("S&ettings\u2026"), ConsoleCommand::Settings);

    // A command on the bar itself.
    QAction* menuLog = bar->addAction(tr("&Log"));
    menuLog->setObjectName("menuLog");
    connect(menuLog, &QAction::triggered, this, [this] { forward(ConsoleCommand::Log); });

    QMenu* intero = bar->addMenu(tr("&?"));
    intero->setObjectName("intero");
    QAction* help = addItem(intero, "Menuhelp", tr("?"), ConsoleCommand::Help);
    QAction* about = addItem(intero, "menuabout", tr("About"), ConsoleCommand::About);

    // In an open menu the first letter of an entry without an access key of
    // its own runs it.
    // The letter is the caption's own first one, in every language.
    auto first = [](const QAction* entry) { return entry->text().front().toLower(); };
    menuLetters_ = {{menuAutostart_, first(menuAutostart_)},
                    {menuSaveLog_, first(menuSaveLog_)},
                    {help, first(help)},
                    {about, first(about)}};
}

bool ConsoleWindow::chooseByLetter(QMenu* menu, const QString& typed) {
    for (const auto& [entry, letter] : menuLetters_) {
        if (typed.compare(QString(letter), Qt::CaseInsensitive) != 0 ||
            !menu->actions().contains(entry) || !entry->isEnabled()) {
            continue;
        }
        // As a click on the entry: the menus close, then it runs.
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        entry->trigger();
        return true;
    }
    return false;
}

void ConsoleWindow::buildPopupMenu() {
    // The tray's pop-up menu: not on the bar, and wanted without the console.
    if (mPopupSys_ != nullptr) {
        return;
    }
    mPopupSys_ = new QMenu("SysTray", this);
    mPopupSys_->setObjectName("mPopupSys");
    addItem(mPopupSys_, "mPopRestore", tr("&Restore"), ConsoleCommand::PopRestore);
    addItem(mPopupSys_, "mpopcache", tr("&Hide"), ConsoleCommand::PopHide);
    mPopupSys_->addSeparator()->setObjectName("separe2");
    addItem(mPopupSys_, "mPopCheckNow", tr("Check &now"), ConsoleCommand::PopCheckNow);
    addItem(mPopupSys_, "mPopSettings", tr("&Settings\u2026"), ConsoleCommand::PopSettings);
    mPopupSys_->addSeparator();
    addItem(mPopupSys_, "mpopLog", tr("&Log"), ConsoleCommand::PopLog);
    addItem(mPopupSys_, "mpopabout", tr("About"), ConsoleCommand::PopAbout);
    mPopupSys_->addSeparator()->setObjectName("separe");
    addItem(mPopupSys_, "mPopExit", tr("&Exit"), ConsoleCommand::PopExit);
}

QString ConsoleWindow::shownCaption(const std::string& caption) const {
    // The console's captions are its state's words, the same in every
    // language; only their words are translated on screen, not what follows
    // them (the date and time of the last test).
    if (caption == "Start" || caption == "Stop") {
        return caption == "Start" ? tr("Start") : tr("Stop");
    }
    const std::string_view lastTest = "Last test";
    if (caption.rfind(lastTest, 0) == 0) {
        return tr("Last test") + ScreenText(caption.substr(lastTest.size()));
    }
    return ScreenText(caption);
}

void ConsoleWindow::forward(ConsoleCommand command) {
    emit commandChosen(command);
    redraw();
}

void ConsoleWindow::redraw() {
    // A menu entry ticks itself; a command that waits for a running check has
    // changed nothing yet, so the entry goes back to the state drawn last.
    if (state_) {
        const ConsoleControls last = *state_;
        refreshConsole(last);
    }
}

// --- The window-system port ---------------------------------------------

void ConsoleWindow::showConsole() {
    if (!isVisible()) {
        ensureBuilt();
        applyPosition();
        if (wanted_) {
            placeFrame();  // onto the screens there are now
        }
        leaveOutOfTaskbar();
        show();
        if (settling_) {
            awaitSettling();
        }
    }
    if (frontPending_) {
        frontPending_ = false;
        raise();
        activateWindow();
    }
}

void ConsoleWindow::hideConsole() {
    hide();
}

bool ConsoleWindow::consoleVisible() const {
    return isVisible();
}

void ConsoleWindow::setConsoleNormal() {
    if ((windowState() & Qt::WindowMinimized) != 0) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

void ConsoleWindow::bringConsoleToFront() {
    if (!isVisible()) {
        // Raised as soon as it is shown.
        frontPending_ = true;
        return;
    }
    raise();
    activateWindow();
}

void ConsoleWindow::focusConsole() {
    // Only while the console is the active window: never take the keyboard
    // from another program, nor from another window of this one (the user may
    // be typing in the settings).
    if (QApplication::activeWindow() == this) {
        setFocus(Qt::OtherFocusReason);
    }
}

void ConsoleWindow::setConsoleHeight(int twips) {
    heightTwips_ = twips;
    if (!built_) {
        return;  // applied when the window is built
    }
    applySize();
}

void ConsoleWindow::applySize() {
    const int bar = menuBar()->sizeHint().height();
    int width = std::max({pixelsX(kClientWidthTwips) + addressExtra_.width(),
                          menuBar()->sizeHint().width(), targetsWidth_});
    if (const QScreen* shown = screen(); shown != nullptr && targetsWidth_ > 0) {
        // Wider for the lines, but never past the screen.
        width = std::min(width, std::max(pixelsX(kClientWidthTwips) + addressExtra_.width(),
                                         shown->availableGeometry().width()));
    }
    if (!heightTwips_) {
        setFixedSize(width,
                     bar + pixelsY(kClientHeightTwips) + addressExtra_.height() + targetsExtra_);
        return;
    }
    const int twips = *heightTwips_;
    // The outer height holds the title bar, the borders and the menu bar; what
    // is left is the visible client area. It always shows the designed
    // controls and never the pictures below them.
    int frame = frameGeometry().height() - geometry().height();
    if (frame <= 0) {
        frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) +
                2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    }
    const int extra = addressExtra_.height() + targetsExtra_;
    int client = pixelsY(twips) - frame - bar + extra;
    client = std::clamp(client, pixelsY(kClientHeightTwips) + extra,
                        pixelsY(kPicturesTopTwips) - 1 + extra);
    setFixedSize(width, bar + client);
}

void ConsoleWindow::fitStartButton() {
    // A caption wider than the designed button (a translation's) takes the
    // frame's whole width, then a smaller font, so that it shows whole; the
    // captions as designed keep the designed button.
    const QRect designed(pixelsX(65), pixelsY(600), pixelsX(495), pixelsY(255));
    commandStart_->setFont(QFont());  // the window's, as designed
    commandStart_->setGeometry(designed);
    auto room = [this] {
        QStyleOptionButton option;
        option.initFrom(commandStart_);
        return commandStart_->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, commandStart_)
            .width();
    };
    auto needed = [this] {
        return commandStart_->fontMetrics().horizontalAdvance(
            QString(commandStart_->text()).remove(u'&'));
    };
    if (needed() <= room()) {
        return;
    }
    const int side = std::max(1, pixelsX(15));
    commandStart_->setGeometry(
        QRect(side, designed.y(), frame2_->width() - 2 * side, designed.height()));
    QFont font = commandStart_->font();
    constexpr double kSmallestPoints = 6.0;
    while (needed() > room() && font.pointSizeF() - 0.25 >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - 0.25);
        commandStart_->setFont(font);
    }
}

void ConsoleWindow::fitAddress() {
    const QRect label(pixelsX(kLabelIpTwips.x()), pixelsY(kLabelIpTwips.y()),
                      pixelsX(kLabelIpTwips.width()), pixelsY(kLabelIpTwips.height()));
    const QFontMetrics metrics(labelIp_->font());
    const QSize text = metrics.size(0, labelIp_->text());
    const QSize extra(std::max(0, text.width() - label.width()),
                      std::max(0, text.height() - label.height()));
    if (extra == addressExtra_) {
        return;
    }
    addressExtra_ = extra;
    labelIp_->setGeometry(label.adjusted(0, 0, extra.width(), extra.height()));
    labelLast_->setGeometry(
        QRect(pixelsX(kLabelLastTwips.x()), pixelsY(kLabelLastTwips.y()) + extra.height(),
              pixelsX(kLabelLastTwips.width()) + extra.width(), pixelsY(kLabelLastTwips.height())));
    frame3_->setGeometry(QRect(pixelsX(kFrame3Twips.x()), pixelsY(kFrame3Twips.y()),
                               pixelsX(kFrame3Twips.width()) + extra.width(),
                               pixelsY(kFrame3Twips.height()) + extra.height()));
    placeTargetLines();
}

void ConsoleWindow::placeTargetLines() {
    const int top = pixelsY(kTargetLinesTopTwips) + addressExtra_.height();
    if (targetLines_->isHidden()) {
        targetsExtra_ = 0;
        targetsWidth_ = 0;
    } else {
        const QSize text = targetLines_->fontMetrics().size(0, targetLines_->text());
        // The window widens for a line longer than the design (a long name,
        // or a language with longer words) rather than cut it.
        targetsWidth_ = text.width() + pixelsX(kTargetLinesLeftTwips) * 2;
        const int width = std::max({pixelsX(kClientWidthTwips) + addressExtra_.width(),
                                    menuBar()->sizeHint().width(), targetsWidth_}) -
                          pixelsX(kTargetLinesLeftTwips) * 2;
        targetLines_->setGeometry(pixelsX(kTargetLinesLeftTwips), top, width, text.height());
        // The lines and a margin below them as wide as the one above.
        targetsExtra_ = std::max(0, top + text.height() + pixelsY(kTargetLinesLeftTwips) -
                                        pixelsY(kClientHeightTwips) - addressExtra_.height());
    }
    for (QWidget* picture : pictures_) {
        picture->move(picture->x(),
                      pixelsY(kPicturesTopTwips) + addressExtra_.height() + targetsExtra_);
    }
    applySize();
}

void ConsoleWindow::drawTargetLines(const std::vector<TargetLine>& lines) {
    QStringList shown;
    QStringList causes;
    for (const TargetLine& line : lines) {
        QString target = ScreenText(line.kind);
        for (const char* kind : kTargetKinds) {
            if (line.kind == kind) {
                target = QCoreApplication::translate("ConsoleWindow", kind);
            }
        }
        if (!line.name.empty()) {
            target += QLatin1Char(' ') + ScreenText(line.name);
        }
        if (!line.failureCause.empty()) {
            shown << tr("%1: not published").arg(target);
            causes
                << tr("%1: %2").arg(target, ScreenText(TrCause(line.failureCause))).toHtmlEscaped();
        } else if (!line.published.empty()) {
            shown << tr("%1: %2").arg(target, ScreenText(line.published));
        } else {
            shown << tr("%1: nothing published yet").arg(target);
        }
    }
    targetLines_->setText(shown.join(QLatin1Char('\n')));
    targetLines_->setToolTip(
        causes.isEmpty() ? QString()
                         : QStringLiteral("<qt>%1</qt>").arg(causes.join(QStringLiteral("<br>"))));
    targetLines_->setVisible(!lines.empty());
    placeTargetLines();
}

void ConsoleWindow::refreshConsole(const ConsoleControls& controls) {
    state_ = controls;
    const ConsoleControls& c = *state_;
    const bool ticking = c.Timer1Enabled && c.Timer1InWindow;
    if (ticking != timer1_.isActive()) {
        if (ticking) {
            timer1_.start();
        } else {
            timer1_.stop();
        }
    }
    if (!built_) {
        return;  // drawn when the window is built
    }

    if (drawn_.labelIp != c.LabelIpCaption || drawn_.labelIp6 != c.LabelIp6Caption) {
        // With Address family=Both the IPv6 address is the label's second line.
        QString text = ScreenText(c.LabelIpCaption);
        if (!c.LabelIp6Caption.empty()) {
            text += QLatin1Char('\n') + ScreenText(c.LabelIp6Caption);
        }
        labelIp_->setText(text);
        drawn_.labelIp = c.LabelIpCaption;
        drawn_.labelIp6 = c.LabelIp6Caption;
        fitAddress();
    }
    // Made again only when what they show changed: a refresh comes every
    // second, and a cause is translated on its way to the screen.
    const std::array<std::string, 6> tipFrom = {c.FailureCause,       c.FailureCause6,
                                                c.UploadFailureCause, c.UploadFailureCause6,
                                                c.UploadNotice,       c.UploadNotice6};
    if (drawn_.tipFrom != tipFrom) {
        // While the label reads "Erreur HTTP", its tooltip says why; so it does
        // when a temporary address had to be published. While an address shown is
        // not on the server yet, the frame says so and the tooltip why. The causes
        // quote what the server sent: escaped, so markup in them shows as text.
        // They are kept in English (visible ASCII) and shown in the program's
        // language, whose catalogue is UTF-8.
        QStringList causes;
        for (const std::string* cause : {&c.FailureCause, &c.FailureCause6}) {
            if (!cause->empty()) {
                causes << QString::fromStdString(TrCause(*cause)).toHtmlEscaped();
            }
        }
        QStringList uploads;
        for (const std::string* cause : {&c.UploadFailureCause, &c.UploadFailureCause6}) {
            if (!cause->empty()) {
                uploads << QString::fromStdString(TrCause(*cause)).toHtmlEscaped();
            }
        }
        // Published, but with something to know (written in place, and why).
        QStringList notices;
        for (const std::string* notice : {&c.UploadNotice, &c.UploadNotice6}) {
            if (!notice->empty()) {
                notices << ScreenText(*notice).toHtmlEscaped();
            }
        }
        const bool unpublished = !uploads.isEmpty();
        const QString tip =
            !causes.isEmpty()
                ? QStringLiteral("<qt>%1</qt>").arg(causes.join(QStringLiteral("<br>")))
            : unpublished ? QStringLiteral("<qt>%1<br>%2</qt>")
                                .arg(tr(kNotPublishedTitle).toHtmlEscaped(),
                                     uploads.join(QStringLiteral("<br>")))
            : !notices.isEmpty()
                ? QStringLiteral("<qt>%1<br>%2</qt>")
                      .arg(notices.join(QStringLiteral("<br>")), tr(kAlarmTip).toHtmlEscaped())
                : tr(kAlarmTip);
        if (labelIp_->toolTip() != tip) {
            labelIp_->setToolTip(tip);
        }
        const QString frameTitle = unpublished ? tr(kNotPublishedTitle) : tr(kFrame3Caption);
        if (frame3_->title() != frameTitle) {
            frame3_->setTitle(frameTitle);
        }
        drawn_.tipFrom = tipFrom;
    }
    if (drawn_.targetLines != c.TargetLines) {
        drawTargetLines(c.TargetLines);
        drawn_.targetLines = c.TargetLines;
    }
    if (drawn_.labelLast != c.LabelLastCaption) {
        labelLast_->setText(shownCaption(c.LabelLastCaption));
        drawn_.labelLast = c.LabelLastCaption;
    }
    if (drawn_.commandStart != c.CommandStartCaption) {
        commandStart_->setText(shownCaption(c.CommandStartCaption));
        fitStartButton();
        drawn_.commandStart = c.CommandStartCaption;
    }
    if (commandStart_->isEnabled() != c.CommandStartEnabled) {
        commandStart_->setEnabled(c.CommandStartEnabled);
    }
    if (drawn_.labelIpBack != c.LabelIpBackColor) {
        SetBackColour(labelIp_, WindowsColour(c.LabelIpBackColor, QApplication::palette()));
        drawn_.labelIpBack = c.LabelIpBackColor;
        applyTextColours();
    }
    if (drawn_.led1Back != c.Led1BackColor) {
        SetBackColour(led1_, WindowsColour(c.Led1BackColor, QApplication::palette()));
        drawn_.led1Back = c.Led1BackColor;
    }

    SetChecked(timing2_, c.Timing2Checked);
    SetChecked(timing10_, c.Timing10Checked);
    SetChecked(timing60_, c.Timing60Checked);
    SetChecked(menuAutostart_, c.MenuAutostartChecked);
    SetChecked(menuSaveLog_, c.MenuSaveLogChecked);
    SetChecked(menuStartAtLogin_, c.MenuStartAtLoginChecked);
    applyPosition();
}

void ConsoleWindow::applyPosition() {
    // The place depends on the built window's size.
    if (!state_ || !built_) {
        return;
    }
    const ConsoleControls& c = *state_;
    if (drawn_.left == c.Left && drawn_.top == c.Top) {
        return;
    }
    drawn_.left = c.Left;
    drawn_.top = c.Top;
    wanted_ = QPoint(pixelsX(c.Left), pixelsY(c.Top));
    placeFrame();
}

void ConsoleWindow::placeFrame() {
    // The settings keep the frame's corner, and a place that would leave part
    // of the window off the screens is only where it is shown: the saved
    // values change when the user moves the window, not before.
    QList<QRect> available;
    for (const QScreen* s : QGuiApplication::screens()) {
        available.append(s->availableGeometry());
    }
    const QPoint at = PlaceOnScreens(QRect(*wanted_, frameGeometry().size()), available);
    placedAt_ = at;
    // On X11 a window the window manager has not framed yet has no margins: a
    // move then puts the inner area at the corner, and the frame is placed
    // again once they are known. Until the window manager has put that frame
    // there (its answers to earlier requests may come first), moves are its
    // own. A window framed before is placed at once, and a drag right after
    // it is shown again counts.
    placedFramed_ = framed();
#ifdef QUORVEL_HAVE_XCB
    settling_ =
        QGuiApplication::platformName() == QLatin1String("xcb") && (!placedFramed_ || settling_);
#endif
    // Qt takes the new place at once; only the window manager's answer that
    // comes later says where the frame stands.
    ownMove_ = true;
    move(at);
    ownMove_ = false;
    if (settling_ && isVisible()) {
        awaitSettling();
    }
}

bool ConsoleWindow::framed() const {
    return frameGeometry() != geometry();
}

void ConsoleWindow::reportMoved(QPoint at) {
    const float left = PixelsToTwipsX(this, at.x());
    const float top = PixelsToTwipsY(this, at.y());
    state_->Left = left;
    state_->Top = top;
    drawn_.left = left;
    drawn_.top = top;
    wanted_ = at;
    emit moved(left, top);
}

void ConsoleWindow::beep() {
    QApplication::beep();
}

void ConsoleWindow::pumpEvents() {
    QCoreApplication::processEvents();
}

void ConsoleWindow::setPointer(MousePointer pointer) {
    if (pointer == MousePointer::Hourglass) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

std::unique_ptr<QMessageBox> ConsoleWindow::makeQuitQuestion() {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, "Quorvel", tr("Quit Quorvel ?"),
                                             QMessageBox::Yes | QMessageBox::No, this);
    box->setDefaultButton(QMessageBox::Yes);
    return box;
}

bool ConsoleWindow::askQuit() {
    auto box = makeQuitQuestion();
    return box->exec() == QMessageBox::Yes;
}

void ConsoleWindow::showPopupMenu() {
    buildPopupMenu();
    mPopupSys_->popup(QCursor::pos());
}

void ConsoleWindow::quitApplication() {
    QCoreApplication::exit(0);
}

// --- Window events --------------------------------------------------------

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // The console decides; the window only goes when the program ends.
    event->ignore();
    emit closeRequested();
}

void ConsoleWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyTextColours();
        return;
    }
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    // Hiding inside the state change itself confuses some window managers:
    // hand it on once the event is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const Qt::WindowStates state = windowState();
            int vbState = (state & Qt::WindowMinimized) != 0   ? 1
                          : (state & Qt::WindowMaximized) != 0 ? 2
                                                               : 0;
            emit stateChanged(vbState);
        },
        Qt::QueuedConnection);
}

void ConsoleWindow::awaitSettling() {
    // The frame's margins come as a property of the window, with no event of
    // their own: look for them, and for the frame's place, until both are
    // there or for a bounded time (without a window manager no frame comes,
    // and moves count from then on).
    settlingStarted_.start();
    if (!settlingCheck_.isActive()) {
        settlingCheck_.start();
    }
}

void ConsoleWindow::checkSettled() {
    if (settlingStarted_.isValid() && settlingStarted_.hasExpired(kFramingMilliseconds)) {
        settling_ = false;
    } else if (framed() && !placedFramed_) {
        placeFrame();  // now with the frame's margins
        return;
    }
    if (!settling_) {
        settlingCheck_.stop();
    }
}

bool ConsoleWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#ifdef QUORVEL_HAVE_XCB
    // The window manager tells where it put the window in a configure event
    // of its own (sent, not the server's): the inner area's place on the
    // screen. The frame has settled once that is where it was put.
    if (settling_ && placedFramed_ && eventType == "xcb_generic_event_t") {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (event->response_type == (XCB_CONFIGURE_NOTIFY | 0x80)) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            const qreal ratio = devicePixelRatioF();
            const QPoint inner = *placedAt_ + (geometry().topLeft() - frameGeometry().topLeft());
            const QPoint wanted(qRound(inner.x() * ratio), qRound(inner.y() * ratio));
            if (wanted == QPoint(configure->x, configure->y)) {
                settling_ = false;
                settlingCheck_.stop();
            }
        }
    }
#endif
    return QMainWindow::nativeEvent(eventType, message, result);
}

void ConsoleWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A window that grows (a long address) stays whole on the screens; where
    // it is shown is not a move of the user's.
    if (!wanted_ || !isVisible()) {
        return;
    }
    if (settling_) {
        // Placed again with the new size, still from the place asked for,
        // once the move under way (which may have brought the size) is done.
        if (placedFramed_ && !replacePending_) {
            replacePending_ = true;
            QTimer::singleShot(0, this, [this] {
                replacePending_ = false;
                if (settling_ && placedFramed_) {
                    placeFrame();
                }
            });
        }
        return;
    }
    QList<QRect> available;
    for (const QScreen* s : QGuiApplication::screens()) {
        available.append(s->availableGeometry());
    }
    const QPoint at = PlaceOnScreens(QRect(pos(), frameGeometry().size()), available);
    if (at != pos()) {
        placedAt_ = at;
        ownMove_ = true;
        move(at);
        ownMove_ = false;
    }
}

void ConsoleWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (settling_) {
        if (!ownMove_) {
            checkSettled();
        }
        return;
    }
    // For a window, pos() is the place of its frame, as the settings keep it.
    const QPoint at = pos();
    if (!state_ || !isVisible() || placedAt_ == at) {
        return;
    }
    placedAt_ = at;
    reportMoved(at);
}

void ConsoleWindow::leaveOutOfTaskbar() {
#ifdef QUORVEL_HAVE_XCB
    // Without a tray the taskbar is the way back to a minimised console.
    if (!trayAvailable_) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    auto intern = [connection](const char* name) {
        auto cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    };
    const xcb_atom_t state = intern("_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = intern("_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) {
        return;
    }
    // The window manager drops the state of a withdrawn window, so this is set
    // before every show; Qt keeps the hints it finds when it adds its own.
    const auto window = static_cast<xcb_window_t>(winId());
    auto cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool present = false;
    if (reply != nullptr && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        present = std::find(atoms, atoms + count, skipTaskbar) != atoms + count;
    }
    std::free(reply);
    if (!present) {
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1,
                            &skipTaskbar);
        xcb_flush(connection);
    }
#endif
}

// --- Beside the designed window ---------------------------------------------

void ConsoleWindow::setNotifyChecked(bool checked) {
    notifyChecked_ = checked;
    if (menuNotify_ != nullptr) {
        SetChecked(menuNotify_, checked);
    }
}

bool ConsoleWindow::notifyChecked() const {
    // The entry ticks itself when chosen.
    return menuNotify_ != nullptr ? menuNotify_->isChecked() : notifyChecked_;
}

void ConsoleWindow::applyTextColours() {
    if (!built_) {
        return;  // a palette change before the first show; the build applies them
    }
    // The designed colours where they are readable (on light palettes); the
    // palette's text, or black or white, where they are not.
    const QPalette app = QApplication::palette();
    const QColor text = app.color(QPalette::WindowText);
    QPalette last = labelLast_->palette();
    last.setColor(QPalette::WindowText, ReadableOn(app.color(QPalette::Window),
                                                   WindowsColour(kColourLastTest, app), text));
    labelLast_->setPalette(last);

    QPalette ip = labelIp_->palette();
    ip.setColor(QPalette::WindowText, ReadableOn(ip.color(QPalette::Window), text, text));
    labelIp_->setPalette(ip);
}

void ConsoleWindow::openMenuBar() {
    QMenuBar* bar = menuBar();
    if (!isActiveWindow() || bar->actions().isEmpty()) {
        return;
    }
    bar->setActiveAction(bar->actions().first());
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
    // A lone Alt (pressed and released with no other key between) opens the
    // menu bar, as on other desktops; most styles do that themselves.
    const bool styleDoesIt =
        menuBar()->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, menuBar()) != 0;
    if (!styleDoesIt &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool alt = key->key() == Qt::Key_Alt;
        if (event->type() == QEvent::KeyPress) {
            altAlone_ = alt && !key->isAutoRepeat() && isActiveWindow() &&
                        QApplication::activePopupWidget() == nullptr;
        } else if (alt && altAlone_ && !key->isAutoRepeat()) {
            altAlone_ = false;
            if (menuBar()->activeAction() == nullptr) {
                openMenuBar();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        altAlone_ = false;
    }
    if (event->type() == QEvent::KeyPress && barCommandKey(static_cast<QKeyEvent*>(event))) {
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu != nullptr && (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) == 0 &&
            !key->text().isEmpty() && chooseByLetter(menu, key->text())) {
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool ConsoleWindow::barCommandKey(const QKeyEvent* key) {
    // A command on the bar itself (Log) opens no menu to take the keys while
    // it is highlighted, and the keyboard goes back to the window: the keys
    // of the bar are handled here then.
    QMenuBar* bar = menuBar();
    QAction* current = bar->activeAction();
    if (!built_ || current == nullptr || current->menu() != nullptr ||
        QApplication::activePopupWidget() != nullptr || !bar->actions().contains(current) ||
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != 0) {
        return false;
    }
    int step = 0;
    switch (key->key()) {
        case Qt::Key_Right:
        case Qt::Key_Tab:
            step = isRightToLeft() && key->key() == Qt::Key_Right ? -1 : 1;
            break;
        case Qt::Key_Left:
        case Qt::Key_Backtab:
            step = isRightToLeft() && key->key() == Qt::Key_Left ? 1 : -1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Down:
            // As a click on it.
            bar->setActiveAction(nullptr);
            current->trigger();
            return true;
        case Qt::Key_Escape:
            bar->setActiveAction(nullptr);
            return true;
        default:
            return false;
    }
    // The next entry of the bar, round from the last to the first, opened
    // with its first entry highlighted as the arrows open the others.
    const QList<QAction*> entries = bar->actions();
    const auto count = entries.size();
    const auto at = entries.indexOf(current);
    for (qsizetype i = 1; i < count; ++i) {
        QAction* next = entries.at(((at + step * i) % count + count) % count);
        if (next->isSeparator() || !next->isVisible() || !next->isEnabled()) {
            continue;
        }
        bar->setActiveAction(next);
        if (QMenu* menu = next->menu()) {
            for (QAction* entry : menu->actions()) {
                if (!entry->isSeparator() && entry->isVisible() && entry->isEnabled()) {
                    menu->setActiveAction(entry);
                    break;
                }
            }
        }
        break;
    }
    return true;
}
