// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPlainTextEdit;

// A secondary window that is one read-only, wrapping text box at (0, 0): the
// log and help windows. It keeps the box fitted to the window and tells when
// its close box has destroyed it.
class TextWindow : public QWidget {
    Q_OBJECT
  public:
    // Sizes in twips: the window's client area and the box until the first fit.
    TextWindow(const QString& caption, QSize clientTwips, QSize boxTwips,
               Qt::ScrollBarPolicy verticalScrollBar, QWidget* parent);

    QPlainTextEdit* textBox() const { return text_; }

  signals:
    // The close box was used: the window is going away.
    void unloaded();

  protected:
    // The box's size for the window's current outer size.
    virtual QSize textBoxSize() const = 0;

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void fitTextBox();

    QPlainTextEdit* text_;
};
