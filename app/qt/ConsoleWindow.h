/*
 * One object is both the Qt widget and the WindowSystem implementation, so port calls act directly
 * on the window. The console is attached after construction, and null is accepted.
 */
#pragma once

#include <QTimer>
#include <QWidget>

#include "app/FormConsole.h"
#include "app/Ports.h"

// The console window: draws the state FormConsole holds and forwards events.
class ConsoleWindow : public QWidget, public WindowSystem {
    Q_OBJECT
  public:
    ConsoleWindow();
    void attach(FormConsole* console);

    void showConsole() override;
    void hideConsole() override;
    bool consoleVisible() const override;
    void setConsoleNormal() override;
    void bringConsoleToFront() override;
    void focusConsole() override;
    void setConsoleHeight(int twips) override;
    void refreshConsole() override;
    void beep() override;
    void pumpEvents() override;
    void setPointer(MousePointer pointer) override;
    bool askQuit() override;
    float twipsPerPixelX() const override;
    void showPopupMenu() override;
    void quitApplication() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Not owned: it must outlive its use here, or be cleared with attach(nullptr).
    FormConsole* console_ = nullptr;
    // Stopped until a refresh finds Timer1Enabled set.
    QTimer timer1_;
};
