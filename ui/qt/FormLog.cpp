/*
 * Shows the log in a text box, from memory or from the log file, with the caret put at the end.
 * InitText fills the box and marks the timer as pending; the timer runs while the window is shown,
 * and its first tick with the window visible moves the caret once more and stops it.
 */
#include "ui/qt/FormLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <utility>

#include "ui/qt/WindowSupport.h"

namespace {

constexpr int kTimerMilliseconds = 100;

}  // namespace

QSize LogTextBoxSize(QSize outerPixels, float twipsPerPixelX, float twipsPerPixelY) {
    // At 15 twips per pixel an outer size of 300 by 400 pixels is 4500 by 6000 twips, less the
    // margins 4300 by 5600, which gives 287 by 373 pixels.
    float height = PixelsToTwips(outerPixels.height(), twipsPerPixelY) - 400.0f;
    float width = PixelsToTwips(outerPixels.width(), twipsPerPixelX) - 200.0f;
    height = std::max(height, 0.0f);
    width = std::max(width, 0.0f);
    return {TwipsToPixels(width, twipsPerPixelX), TwipsToPixels(height, twipsPerPixelY)};
}

FormLog::FormLog(std::string logPath, const LogView& view, QWidget* parent)
    : TextWindow("Quorvel - Log", QSize(4320, 6570), QSize(4335, 6495), Qt::ScrollBarAlwaysOn,
                 parent),
      logPath_(std::move(logPath)) {
    timer1_.setInterval(kTimerMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, &FormLog::Timer1_Timer);

    // Load step: the icon is set; then the text.
    InitText(view);
}

void FormLog::InitText(const LogView& view) {
    // Set even while the window is hidden, as it is during construction, so that the next
    // showEvent starts the timer.
    timerPending_ = true;
    if (isVisible()) {
        timer1_.start();
    }
    if (view.fromFile) {
        ChargerLog();
    } else {
        text1()->setPlainText(ScreenText(view.memory));
    }
    caretToEnd();
}

void FormLog::ChargerLog() {
    text1()->setPlainText(ScreenText(ReadOrCreateFile(logPath_, "log file")));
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
    if (timerPending_) {
        timer1_.start();
    }
}

void FormLog::hideEvent(QHideEvent* event) {
    TextWindow::hideEvent(event);
    // timerPending_ is left as it is, so a tick still owed resumes at the next show.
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
