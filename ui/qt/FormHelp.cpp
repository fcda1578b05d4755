#include "ui/qt/FormHelp.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "app/FormConsole.h"
#include "ui/qt/WindowSupport.h"

FormHelp::FormHelp(const FormConsole* console, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      text2_(new QPlainTextEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Read me");
    resize(TwipsToPixelsX(this, 10575), TwipsToPixelsY(this, 5685));

    text2_->setGeometry(0, 0, TwipsToPixelsX(this, 9135), TwipsToPixelsY(this, 5415));
    text2_->setReadOnly(true);
    text2_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text2_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text2_->setUndoRedoEnabled(false);
    setFocusProxy(text2_);

    // Load step.
    setWindowIcon(ProgramIcon());
    std::string bytes;
    if (console != nullptr) {
        bytes = ReadOrCreateFile(console->location().readmePath(), "read-me");
    }
    text2_->setPlainText(SingleByteText(bytes));
    QTextCursor cursor = text2_->textCursor();
    cursor.movePosition(QTextCursor::Start);
    text2_->setTextCursor(cursor);
}

void FormHelp::fitTextBox() {
    // The box takes the window's outer size, so its right and bottom edges
    // reach past the client area by the frame's width and are cut off.
    text2_->setGeometry(QRect(QPoint(0, 0), frameGeometry().size()));
}

void FormHelp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTextBox();
}

void FormHelp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitTextBox();
}

void FormHelp::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The frame's size is known only once the window manager has framed the
    // window, which shows up here rather than as a resize.
    fitTextBox();
}

void FormHelp::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit unloaded();
    }
}
