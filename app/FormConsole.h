#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Ports.h"
#include "app/ProgramPaths.h"
#include "net/InternetPort.h"
#include "ui/ModuleIconTray.h"

// Windows colour values used by the console.
inline constexpr std::uint32_t kColourDarkRed = 0x80;
inline constexpr std::uint32_t kColourRed = 0xFF;
inline constexpr std::uint32_t kColourButtonFace = 0x8000000F;

// Texts shared by all modules.
extern std::string IPActu;  // last fetched address; "?" after a failed fetch
extern std::string UrlIP;   // URL of the check page

// The values the logic keeps in the console's controls and reads back. The Qt
// window draws them; without a window they are the state.
struct ConsoleControls {
    std::string LabelIpCaption = "000.000.000.000";
    std::uint32_t LabelIpBackColor = kColourButtonFace;
    std::string LabelLastCaption = "Last test";
    std::uint32_t Led1BackColor = kColourDarkRed;
    std::string CommandStartCaption = "Start";
    bool CommandStartEnabled = true;
    bool Timer1Enabled = false;
    bool MenuAutostartChecked = false;
    bool MenuSaveLogChecked = false;
    bool Timing2Checked = false;
    bool Timing10Checked = false;
    bool Timing60Checked = false;
    // Outer edges of the console window, in twips.
    float Left = 0;
    float Top = 0;
};

// Everything the console reaches outside itself.
struct ConsolePorts {
    WindowSystem* window = nullptr;
    SecondaryWindows* windows = nullptr;
    TrayShell* tray = nullptr;
    InternetPort* internet = nullptr;
    const Clock* clock = nullptr;
};

// The console: owner of the monitor state and of every handler of the
// start-up, the checks, the cycle, the log, the menus and the shut-down.
class FormConsole {
  public:
    FormConsole(ProgramLocation where, ConsolePorts ports);

    // --- State record ---------------------------------------------------
    std::uint8_t FlagErreurHttp = 0;
    std::string SauverLog;
    std::string LogDirect;
    std::string LogSauve;
    std::int32_t Compteur = 0;
    std::string MessageEtat;
    std::uint8_t FlagAlarme = 0;
    std::string DomainName;
    std::string Login;
    std::string Password;
    std::string FtpDirectory;
    std::string TTimer;
    std::string StartAuto;
    std::string IconHandle;
    std::string Minimize;
    ConsoleControls controls;

    // False on a desktop without a system tray: the console then shows itself
    // at start-up and minimises instead of hiding, so it stays reachable.
    bool trayAvailable = true;

    const ProgramLocation& location() const { return where_; }
    WindowSystem& window() const { return *ports_.window; }
    InternetPort& internet() const { return *ports_.internet; }

    // --- Start-up and shut-down -------------------------------------------
    void Load();
    void LireIP();
    // True when the unload is cancelled (the user answered No).
    bool QueryUnload();
    void Unload();
    bool unloaded() const { return unloaded_; }

    // Settings load at start-up, and the write-back of [Settings].
    void LoadSettings();
    void SauverConfig();

    // --- The check --------------------------------------------------------
    void TestIP();
    void EcrireIP();
    void EnvoyerIP();
    void affiche();
    void EcrireLog();

    // --- The cycle --------------------------------------------------------
    void CommandStart_Click();
    void Timer1_Timer();
    void LabelIp_Click();
    void LabelLast_Click();
    void Frame3_Click();
    void ActiverAuto();
    void DesactiverAuto();
    // True while a check (fetch, compare, publish) is running.
    bool checkRunning() const { return checkDepth_ > 0; }
    // True while the address on the server may be stale: its last upload failed.
    bool uploadPending() const { return uploadPending_; }
    // Seconds between two periodic checks, as the tick reads TTimer.
    double intervalSeconds() const;

    // --- Menus and window events ------------------------------------------
    void timing_Click(int index);
    void MenuAutostart_Click();
    void MenuSaveLog_Click();
    void menuLog_Click();
    void Menuhelp_Click();
    void menuabout_Click();
    void mPopRestore_Click();
    void mpopcache_Click();
    void mpopLog_Click();
    void mpopabout_Click();
    void mPopExit_Click();
    // The console's close box: the same road as Exit.
    void closeRequested();
    // The desktop session ends or the process is told to stop: shut down in
    // order, without a question.
    void endSession();
    // Window state after a size change: 1 is minimised.
    void Form_Resize(int windowState);
    // Mouse movement reported to the console; the tray's messages arrive here
    // with their code in X (in twips).
    void Form_MouseMove(int button, int shift, float x, float y);
    // The user moved the window (edges in twips).
    void windowMoved(float left, float top);

  private:
    void startChecking();
    void stopChecking();
    void runPeriodicCheck();
    void sendTray(std::uint32_t message);
    void exitFlow(bool ask);
    // Runs action now, or once the check in progress has ended.
    void whenIdle(std::function<void()> action);
    void runDeferred();
    std::string now(bool date) const;

    ProgramLocation where_;
    ConsolePorts ports_;
    int checkDepth_ = 0;
    bool uploadPending_ = false;
    // False after the address file could not be rewritten with IPActu.
    bool addressWritten_ = true;
    bool unloaded_ = false;
    bool asking_ = false;
    std::vector<std::function<void()>> deferred_;
};
