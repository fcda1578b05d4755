// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/FormLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <utility>

#include "desktop/WindowSupport.h"

namespace {

// One tick with the window on screen is enough: Timer1_Timer moves the caret to the end and stops
// the timer, so this is a short delay after showing, not a refresh rate.
constexpr int kTimerMilliseconds = 100;

// The text shown, with one first line when older entries were left out.
QString WithNote(const FileTail& tail, const QString& note) {
    QString shown = ScreenText(tail.text);
    if (tail.cut) {
        shown.prepend(note + u'\n');
    }
    return shown;
}

}  // namespace

QSize LogTextBoxSize(QSize outerPixels, float twipsPerPixelX, float twipsPerPixelY) {
    float height = PixelsToTwips(outerPixels.height(), twipsPerPixelY) - 400.0f;
    float width = PixelsToTwips(outerPixels.width(), twipsPerPixelX) - 200.0f;
    // A very small window would give a negative size. At 20 twips per pixel, a height of 10 pixels
    // is 200 twips, less 400 is -200, so the box gets 0; 300 pixels give 6000 - 400 = 5600 twips,
    // or 280 pixels.
    height = std::max(height, 0.0f);
    width = std::max(width, 0.0f);
    return {TwipsToPixels(width, twipsPerPixelX), TwipsToPixels(height, twipsPerPixelY)};
}

FormLog::FormLog(std::string logPath, const LogView& view, QWidget* parent)
    : TextWindow(tr("Quorvel - Log"), QSize(4320, 6570), QSize(4335, 6495), Qt::ScrollBarAlwaysOn,
                 parent),
      logPath_(std::move(logPath)) {
    timer1_.setInterval(kTimerMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, &FormLog::Timer1_Timer);

    // Load step: the icon is set; then the text.
    InitText(view);
}

void FormLog::InitText(const LogView& view) {
    // Set for a hidden window too, whose timer does not start here: showEvent finds the flag and
    // starts it then.
    timerPending_ = true;
    if (isVisible()) {
        timer1_.start();
    }
    fromFile_ = view.fromFile;
    memory_ = fromFile_ ? FileTail{} : TailOfText(view.memory, kShownLogBytes);
    // A hidden window reads nothing: the log may be large, and the window is
    // filled when it is shown.
    if (isVisible()) {
        fill();
    } else {
        stale_ = true;
    }
    caretToEnd();
}

void FormLog::fill() {
    stale_ = false;
    if (fromFile_) {
        ChargerLog();
    } else {
        text1()->setPlainText(WithNote(memory_, tr("(Older entries of this run are not shown.)")));
    }
}

void FormLog::ChargerLog() {
    const FileTail tail = ReadOrCreateFileTail(logPath_, "log file", kShownLogBytes);
    text1()->setPlainText(
        WithNote(tail, tr("(Older entries are in the log file %1.)").arg(ScreenText(logPath_))));
}

void FormLog::Timer1_Timer() {
    caretToEnd();
    if (isVisible()) {
        timerPending_ = false;
        timer1_.stop();
    }
}

void FormLog::showEvent(QShowEvent* event) {
    TextWindow::showEvent(event);
    // A window that was already filled keeps its text, and the caret where the user left it, when
    // it is shown again.
    if (stale_) {
        fill();
        caretToEnd();
    }
    if (timerPending_) {
        timer1_.start();
    }
}

void FormLog::hideEvent(QHideEvent* event) {
    TextWindow::hideEvent(event);
    // timerPending_ stays as it is, so a window hidden before its tick gets the timer back on the
    // next show, and one that has ticked does not.
    timer1_.stop();
}

void FormLog::caretToEnd() {
    QTextCursor cursor = text1()->textCursor();
    cursor.movePosition(QTextCursor::End);
    text1()->setTextCursor(cursor);
}

QSize FormLog::textBoxSize() const {
    return LogTextBoxSize(frameGeometry().size(), TwipsPerPixelX(this), TwipsPerPixelY(this));
}
