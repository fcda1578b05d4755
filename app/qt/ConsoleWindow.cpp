/*
 * Carries out the console's window requests with Qt calls, and sends back a one-second tick and
 * the user's wish to close. Until attach() supplies a console, ticks, refreshes and close requests
 * reach nobody. The timer follows the console's state only when refreshConsole() is called.
 */
#include "app/qt/ConsoleWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>

ConsoleWindow::ConsoleWindow() {
    setWindowTitle("Quorvel");
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (console_ != nullptr) {
            console_->Timer1_Timer();
        }
    });
}

void ConsoleWindow::attach(FormConsole* console) {
    console_ = console;
}

void ConsoleWindow::showConsole() {
    show();
}
void ConsoleWindow::hideConsole() {
    hide();
}
bool ConsoleWindow::consoleVisible() const {
    return isVisible();
}
void ConsoleWindow::setConsoleNormal() {
    // Clears the minimized bit alone, so a maximized window stays maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
}
void ConsoleWindow::bringConsoleToFront() {
    raise();
    activateWindow();
}
void ConsoleWindow::focusConsole() {
    setFocus(Qt::OtherFocusReason);
}

// A twip is 1/1440 inch: 96 dpi gives 15 per pixel, 144 dpi gives 10. Without a screen or a
// positive dpi, 96 is assumed.
float ConsoleWindow::twipsPerPixelX() const {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    double dpi = s != nullptr ? s->logicalDotsPerInchX() : 96.0;
    return static_cast<float>(1440.0 / (dpi > 0 ? dpi : 96.0));
}

void ConsoleWindow::setConsoleHeight(int twips) {
    // Keeps the current width; at 15 twips per pixel, 1800 twips become 120 pixels.
    resize(width() > 0 ? width() : 181,
           static_cast<int>(static_cast<float>(twips) / twipsPerPixelX()));
}

void ConsoleWindow::refreshConsole() {
    if (console_ == nullptr) {
        return;
    }
    bool enabled = console_->controls.Timer1Enabled;
    // Acts only on a change: start() on a running timer would restart its second and delay the
    // tick.
    if (enabled != timer1_.isActive()) {
        enabled ? timer1_.start() : timer1_.stop();
    }
}

void ConsoleWindow::beep() {
    QApplication::beep();
}
void ConsoleWindow::pumpEvents() {
    // Handlers, a tick or close included, may run before this returns.
    QCoreApplication::processEvents();
}

void ConsoleWindow::setPointer(MousePointer pointer) {
    if (pointer == MousePointer::Hourglass) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

bool ConsoleWindow::askQuit() {
    return QMessageBox::question(this, "Quorvel", "Quit Quorvel ?",
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ConsoleWindow::showPopupMenu() {}
void ConsoleWindow::quitApplication() {
    QCoreApplication::exit(0);
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // The console decides; the window only closes by the application ending.
    event->ignore();
    if (console_ != nullptr) {
        console_->closeRequested();
    }
}
