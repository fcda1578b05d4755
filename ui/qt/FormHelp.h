#pragma once

#include "ui/qt/TextWindow.h"

class FormConsole;
class QPlainTextEdit;

// The help window: "Readme.txt" beside the program, read once per window.
class FormHelp : public TextWindow {
    Q_OBJECT
  public:
    // Creating the window is its load step: icon, then the read-me is read.
    explicit FormHelp(const FormConsole* console, QWidget* parent = nullptr);

    QPlainTextEdit* text2() const { return textBox(); }

  protected:
    QSize textBoxSize() const override;
};
