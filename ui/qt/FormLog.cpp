#include "ui/qt/FormLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

#include "app/FormConsole.h"
#include "ui/qt/WindowSupport.h"

namespace {

constexpr int kTimerMilliseconds = 100;

int ToPixels(float twips, float twipsPerPixel) {
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

}  // namespace

QSize LogTextBoxSize(QSize outerPixels, float twipsPerPixelX, float twipsPerPixelY) {
    float height = static_cast<float>(outerPixels.height()) * twipsPerPixelY - 400.0f;
    float width = static_cast<float>(outerPixels.width()) * twipsPerPixelX - 200.0f;
    height = std::max(height, 0.0f);
    width = std::max(width, 0.0f);
    return {ToPixels(width, twipsPerPixelX), ToPixels(height, twipsPerPixelY)};
}

FormLog::FormLog(const FormConsole* console, QWidget* parent)
    : TextWindow("Quorvel - Log", QSize(4320, 6570), QSize(4335, 6495), Qt::ScrollBarAlwaysOn,
                 parent),
      console_(console) {
    timer1_.setInterval(kTimerMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, &FormLog::Timer1_Timer);

    // Load step: the icon is set; then the text.
    InitText();
}

void FormLog::InitText() {
    timer1_.start();
    if (console_ != nullptr && console_->SauverLog == "Vrai") {
        ChargerLog();
    } else {
        text1()->setPlainText(console_ != nullptr ? SingleByteText(console_->LogDirect)
                                                  : QString());
    }
    caretToEnd();
}

void FormLog::ChargerLog() {
    std::string bytes;
    if (console_ != nullptr) {
        bytes = ReadOrCreateFile(console_->location().logPath(), "log file");
    }
    text1()->setPlainText(SingleByteText(bytes));
}

void FormLog::Timer1_Timer() {
    caretToEnd();
    if (isVisible()) {
        timer1_.stop();
    }
}

void FormLog::caretToEnd() {
    QTextCursor cursor = text1()->textCursor();
    cursor.movePosition(QTextCursor::End);
    text1()->setTextCursor(cursor);
}

QSize FormLog::textBoxSize() const {
    return LogTextBoxSize(frameGeometry().size(), TwipsPerPixelX(this), TwipsPerPixelY(this));
}
