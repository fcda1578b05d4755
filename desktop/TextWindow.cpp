// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/TextWindow.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QShortcut>

#include "desktop/WindowSupport.h"

TextWindow::TextWindow(const QString& caption, QSize clientTwips, QSize boxTwips,
                       Qt::ScrollBarPolicy verticalScrollBar, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      text_(new QPlainTextEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(caption);
    resize(TwipsToPixelsX(this, static_cast<float>(clientTwips.width())),
           TwipsToPixelsY(this, static_cast<float>(clientTwips.height())));

    text_->setGeometry(0, 0, TwipsToPixelsX(this, static_cast<float>(boxTwips.width())),
                       TwipsToPixelsY(this, static_cast<float>(boxTwips.height())));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setVerticalScrollBarPolicy(verticalScrollBar);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setUndoRedoEnabled(false);
    // Read-only: the keyboard still selects and scrolls, but no caret blinks
    // where nothing can be typed.
    text_->setCursorWidth(0);
    setFocusProxy(text_);
    // Escape and Ctrl+W close it, as the close box does.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    setWindowIcon(ProgramIcon());
}

void TextWindow::fitTextBox() {
    text_->setGeometry(QRect(QPoint(0, 0), textBoxSize()));
}

void TextWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTextBox();
}

void TextWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitTextBox();
}

void TextWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The frame's size is known only once the window manager has framed the
    // window, which shows up here rather than as a resize.
    fitTextBox();
}

void TextWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        emit unloaded();
    }
}
