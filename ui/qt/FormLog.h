#pragma once

#include <QSize>
#include <QTimer>
#include <string>

#include "ui/SecondaryWindows.h"
#include "ui/qt/TextWindow.h"

class QPlainTextEdit;

// Size in pixels of the log window's text box for the window's outer size in
// pixels: 400 twips less in height, 200 twips less in width, never below 0.
QSize LogTextBoxSize(QSize outerPixels, float twipsPerPixelX, float twipsPerPixelY);

// The log window: the in-memory log or the whole log file, read-only.
class FormLog : public TextWindow {
    Q_OBJECT
  public:
    // Creating the window is its load step: icon, then InitText of view.
    // logPath is the log file beside the program.
    FormLog(std::string logPath, const LogView& view, QWidget* parent = nullptr);

    // Fills the text from the source view names and starts Timer1 (it runs
    // only while the window is shown).
    void InitText(const LogView& view);
    // Replaces the text with the whole log file, creating the file when missing.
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

    std::string logPath_;
    QTimer timer1_;
    // Timer1 was started and has not yet ticked while the window was shown;
    // a hidden window keeps it paused rather than waking ten times a second.
    bool timerPending_ = false;
};
