// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "desktop/TextWindow.h"

class QPlainTextEdit;

// The help window: "Readme.txt" beside the program, read once per window.
class FormHelp : public TextWindow {
    Q_OBJECT
  public:
    // Creating the window is its load step: icon, then the read-me at
    // readmePath is read.
    explicit FormHelp(const std::string& readmePath, QWidget* parent = nullptr);

    QPlainTextEdit* text2() const { return textBox(); }

  protected:
    QSize textBoxSize() const override;
};
