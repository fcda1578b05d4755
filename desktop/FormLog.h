// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QTimer>
#include <cstddef>
#include <string>

#include "base/FileIO.h"
#include "desktop/TextWindow.h"
#include "ports/SecondaryWindows.h"

class QPlainTextEdit;

// Size in pixels of the log window's text box for the window's outer size in
// pixels: 400 twips less in height, 200 twips less in width, never below 0.
QSize LogTextBoxSize(QSize outerPixels, float twipsPerPixelX, float twipsPerPixelY);

// The most of the log the window shows: the end of the log file or of the
// in-memory log, from the first line start in its last bytes.
inline constexpr std::size_t kShownLogBytes = 1024 * 1024;

// The log window: the end of the in-memory log or of the log file, read-only.
// While hidden it reads nothing; it is filled when shown.
class FormLog : public TextWindow {
    Q_OBJECT
  public:
    // Creating the window is its load step: icon, then InitText of view.
    // logPath is the log file beside the program.
    FormLog(std::string logPath, const LogView& view, QWidget* parent = nullptr);

    // Takes the source view names and starts Timer1 (it runs only while the
    // window is shown); a visible window is filled from it at once, a hidden
    // one when shown.
    void InitText(const LogView& view);
    // Replaces the text with the end of the log file (at most kShownLogBytes,
    // under a first line saying that older entries are in the file), creating
    // the file when missing.
    void ChargerLog();
    // A tick of Timer1: caret to the end; stops once the window is visible.
    void Timer1_Timer();

    QPlainTextEdit* text1() const { return textBox(); }
    const QTimer& timer1() const { return timer1_; }

  protected:
    QSize textBoxSize() const override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void caretToEnd();
    void fill();

    std::string logPath_;
    bool fromFile_ = false;
    FileTail memory_;    // the end of the in-memory log, when it is the source
    bool stale_ = true;  // the text does not show the source yet
    QTimer timer1_;
    // Timer1 was started and has not yet ticked while the window was shown;
    // a hidden window keeps it paused rather than waking ten times a second.
    bool timerPending_ = false;
};
