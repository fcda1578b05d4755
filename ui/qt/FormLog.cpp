#include "ui/qt/FormLog.h"

#include <QCloseEvent>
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
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      console_(console),
      text1_(new QPlainTextEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Quorvel - Log");
    resize(TwipsToPixelsX(this, 4320), TwipsToPixelsY(this, 6570));

    text1_->setGeometry(0, 0, TwipsToPixelsX(this, 4335), TwipsToPixelsY(this, 6495));
    text1_->setReadOnly(true);
    text1_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text1_->setUndoRedoEnabled(false);
    setFocusProxy(text1_);

    timer1_.setInterval(kTimerMilliseconds);
    connect(&timer1_, &QTimer::timeout, this, &FormLog::Timer1_Timer);

    // Load step.
    setWindowIcon(ProgramIcon());
    InitText();
}

void FormLog::InitText() {
    timer1_.start();
    if (console_ != nullptr && console_->SauverLog == "Vrai") {
        ChargerLog();
    } else {
        text1_->setPlainText(console_ != nullptr ? SingleByteText(console_->LogDirect) : QString());
    }
    caretToEnd();
}

void FormLog::ChargerLog() {
    std::string bytes;
    if (console_ != nullptr) {
        bytes = ReadOrCreateFile(console_->location().logPath(), "log file");
    }
    text1_->setPlainText(SingleByteText(bytes));
}

void FormLog::Timer1_Timer() {
    caretToEnd();
    if (isVisible()) {
        timer1_.stop();
    }
}

void FormLog::caretToEnd() {
    QTextCursor cursor = text1_->textCursor();
    cursor.movePosition(QTextCursor::End);
    text1_->setTextCursor(cursor);
}

void FormLog::fitTextBox() {
    text1_->setGeometry(
        QRect(QPoint(0, 0),
              LogTextBoxSize(frameGeometry().size(), TwipsPerPixelX(this), TwipsPerPixelY(this))));
}

void FormLog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTextBox();
}

void FormLog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitTextBox();
}

void FormLog::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The frame's size is known only once the window manager has framed the
    // window, which shows up here rather than as a resize.
    fitTextBox();
}

void FormLog::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit unloaded();
    }
}
