#pragma once

#include <QWidget>

class FormConsole;
class QPlainTextEdit;

// The help window: "Readme.txt" beside the program, read once per window.
class FormHelp : public QWidget {
    Q_OBJECT
  public:
    // Creating the window is its load step: icon, then the read-me is read.
    explicit FormHelp(const FormConsole* console, QWidget* parent = nullptr);

    QPlainTextEdit* text2() const { return text2_; }

  signals:
    // The close box was used: the window is going away.
    void unloaded();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void fitTextBox();

    QPlainTextEdit* text2_;
};
