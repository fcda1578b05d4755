// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CheckSchedule.h"
#include "config/ConnectionSettings.h"
#include "config/DataPlace.h"
#include "config/ProgramPaths.h"
#include "config/Settings.h"
#include "net/AddressFamily.h"
#include "net/CheckPipeline.h"
#include "ports/CheckObserver.h"
#include "ports/Clock.h"
#include "ports/ConsoleControls.h"
#include "ports/InternetPort.h"
#include "ports/PublicationTarget.h"
#include "ports/SecondaryWindows.h"
#include "ports/SystemEvents.h"
#include "ports/TickTimer.h"
#include "ports/TransferWorker.h"
#include "ports/TrayShell.h"
#include "ports/UploadPort.h"
#include "ports/WindowSystem.h"
#include "ui/ModuleIconTray.h"

// Texts shared by all modules.
extern std::string IPActu;  // last fetched address; "?" after a failed fetch
extern std::string UrlIP;   // URL of the check page

// Everything the console reaches outside itself.
struct ConsolePorts {
    WindowSystem* window = nullptr;
    SecondaryWindows* windows = nullptr;
    TrayShell* tray = nullptr;
    InternetPort* internet = nullptr;
    const Clock* clock = nullptr;
    // Told what each check found (may be none).
    CheckObserver* observer = nullptr;
    // Optional. Without them a tick counts one second and no system event
    // comes.
    SystemEvents* systemEvents = nullptr;
    const BootClock* bootClock = nullptr;
    // Optional: the kernel's address events, a second source beside
    // systemEvents.
    SystemEvents* addressEvents = nullptr;
    // Optional: the console times its own ticks (with bootClock). Without it
    // the front end ticks every second while Timer1Enabled.
    TickTimer* ticks = nullptr;
    // What the publication targets run their transfers on: the FTP file's
    // uploads, and the worker of the other kinds (app/PublicationTargets.h).
    // The same object as internet where one runs them all.
    UploadPort* uploads = nullptr;
    TransferWorker* worker = nullptr;
    // Optional: the publication targets for the settings in use, in their
    // order (none: BuildTargets on uploads and worker).
    std::function<PublicationTargets(const Settings& settings)> targets{};
};

// The console: owner of the monitor state and of every handler of the
// start-up, the checks, the cycle, the log, the menus and the shut-down.
class FormConsole {
  public:
    FormConsole(ProgramLocation where, ConsolePorts ports);
    // Transfers still running are aborted: their results would reach no one.
    ~FormConsole();
    FormConsole(const FormConsole&) = delete;
    FormConsole& operator=(const FormConsole&) = delete;

    // --- State record ---------------------------------------------------
    // What the console shows; each family's record below refers to its own
    // places in it.
    ConsoleControls controls;

  private:
    // What the console keeps of one address family: the only one, or either
    // of Address family=Both (IPv4 into IP_Actu.php, IPv6 into IP_Actu6.php).
    // Each step of a check takes the record it works on.
    // What one publication target holds of one family's address.
    struct TargetState {
        // shownCause and shownNotice: where the console shows them (the FTP
        // file's); none: kept here.
        TargetState(std::string target, std::string mark, std::string* shownCause = nullptr,
                    std::string* shownNotice = nullptr)
            : id(std::move(target)),
              pendingFile(std::move(mark)),
              failureCause(shownCause != nullptr ? *shownCause : ownCause_),
              notice(shownNotice != nullptr ? *shownNotice : ownNotice_) {}
        TargetState(const TargetState&) = delete;
        TargetState& operator=(const TargetState&) = delete;
        std::string id;           // PublicationTarget::id
        std::string pendingFile;  // present while a publication to it is owed
        // It may hold a stale address: the last publication failed.
        bool pending = false;
        // The address it holds as far as the program knows.
        std::string published{};
        std::string& failureCause;  // why the last publication failed
        std::string& notice;        // what the last publication's server showed
        // Its last publication in this run failed (and was logged, or stood
        // as one logged before).
        bool failedThisRun = false;
        // The cause of its last failure when that one stood (nothing was
        // sent); empty otherwise. The same standing failure is logged once.
        std::string standingCause{};

      private:
        std::string ownCause_;
        std::string ownNotice_;
    };
    struct FamilyRecord {
        // The part that is fetched and published second with Both.
        bool sixOfBoth = false;
        // The fetched address; "?" after a failed fetch (IPActu for the first).
        std::string& address;
        std::uint8_t httpError = 0;  // as FlagErreurHttp
        std::string message{};       // the last entry's event, as MessageEtat
        // The address a fetch is compared with: the one read from the address
        // file at start-up or the last change found. Not the label, which
        // reads "Erreur HTTP" after a failure: a recovery to the same address
        // is no change.
        std::string known{};
        std::string& label;         // its place on the console
        std::string& failureCause;  // why its last check failed, as shown
        // "Last test" and when this family last answered.
        std::string lastTest{};
        // The last fetch found an address too new, or already gone, to
        // publish: nothing is published, and a check follows in seconds.
        bool settling = false;
        // Where this family's address goes and what stands of it there.
        struct Publication {
            const char* addressFile;  // beside the program, and its name on the server
            // False after the address file could not be rewritten with address.
            bool written = true;
            // The FTP file's cause and notice, where the console shows them.
            std::string& failureCause;  // why the last upload failed, as shown
            std::string& notice;        // what the last upload's server showed
            // One per publication target, in the list's order: the FTP
            // file's first.
            std::deque<TargetState> targets{};
        } publication;
    };
    FamilyRecord four_{.address = IPActu,
                       .known = ConsoleControls{}.LabelIpCaption,
                       .label = controls.LabelIpCaption,
                       .failureCause = controls.FailureCause,
                       .publication = {.addressFile = "IP_Actu.php",
                                       .failureCause = controls.UploadFailureCause,
                                       .notice = controls.UploadNotice}};
    std::string sixAddress_;
    FamilyRecord six_{.sixOfBoth = true,
                      .address = sixAddress_,
                      .label = controls.LabelIp6Caption,
                      .failureCause = controls.FailureCause6,
                      .publication = {.addressFile = "IP_Actu6.php",
                                      .failureCause = controls.UploadFailureCause6,
                                      .notice = controls.UploadNotice6}};

  public:
    // The record's names for the first family's state.
    std::uint8_t& FlagErreurHttp = four_.httpError;
    std::string LogDirect;
    std::string LogSauve;
    std::int32_t Compteur = 0;
    std::string& MessageEtat = four_.message;
    std::uint8_t FlagAlarme = 0;
    // Every setting, as the load read it (in one reading of the file) and as
    // the menus and the settings window changed it since. The check page in
    // use is UrlIP.
    Settings settings;
    // The record's names for its settings, kept in settings.
    YesNo& SauverLog = settings.saveLog;
    std::string& DomainName = settings.connection.ftpHost;
    std::string& Login = settings.connection.login;
    std::string& Password = settings.connection.password;
    std::string& FtpDirectory = settings.connection.ftpDirectory;
    std::string& TTimer = settings.interval;
    YesNo& StartAuto = settings.startAuto;
    YesNo& Minimize = settings.minimize;
    std::string IconHandle;

    // Told each event's log entry (the text of LogSauve) once: not the second
    // entry that Start's own affiche makes after a change or a failed fetch.
    // The front end without a window copies them to standard error.
    std::function<void(const std::string& entry)> onLogEntry;
    // Told when a check has ended and the handlers that waited for it ran.
    std::function<void()> onCheckEnded;

    // This machine's own addresses, asked when the page answers IPv6; tests
    // give their own.
    OwnAddresses ownAddresses = [](std::string* cause) { return ReadKernelAddresses(cause); };
    // The address source of [HTTP] Address source (null for the check page),
    // made once per check; tests give their own.
    std::function<std::shared_ptr<AddressSource>(SourceKind kind)> makeSource = MakeAddressSource;

    // The user's configuration directory, which holds the autostart entry.
    std::string userConfigHome = CurrentUserConfigHome();

    // False on a desktop without a system tray: the console then shows itself
    // at start-up and minimises instead of hiding, so it stays reachable.
    bool trayAvailable = true;
    // Whether there is a tray, once the window library that knows is loaded
    // (after Load, on the desktop): without one the console shows itself, as
    // Load would have shown it.
    void trayFound(bool available);

    // Whether the keyring may show its unlock prompt to the uploads: only on
    // the desktop, where the prompt can appear.
    KeyringUnlock keyringUnlock = KeyringUnlock::Never;

    // A check page's answer that calls for an upload starts it on the
    // fetch's own thread, as soon as the answer is judged, rather than once
    // this thread handles the answer (the desktop's start: this thread loads
    // the window library meanwhile). Read when a fetch starts; the alarm,
    // the entries and the states still come in their order when the answer
    // is handled here.
    bool uploadAhead = false;

    const ProgramLocation& location() const { return where_; }
    WindowSystem& window() const { return *ports_.window; }
    InternetPort& internet() const { return *ports_.internet; }
    UploadPort& uploads() const { return *ports_.uploads; }

    // --- Start-up and shut-down -------------------------------------------
    void Load();
    void LireIP();
    // True when the unload is cancelled (the user answered No).
    bool QueryUnload();
    void Unload();
    bool unloaded() const { return unloaded_; }

    // Settings load at start-up, and the write-back of [Settings].
    void LoadSettings();
    // The next settings load takes read, a reading of the settings file just
    // made (to judge it), instead of reading the file again.
    void takeSettingsRead(Settings read) { settingsRead_ = std::move(read); }
    void SauverConfig();

    // --- The check --------------------------------------------------------
    // The steps of one check, in their order, on the first family's record. A
    // step that waits for a transfer hands on to then once the transfer's
    // result is handled.
    // Fetches the check page named by UrlIP into IPActu; on failure raises the
    // HTTP-error state (FlagErreurHttp and affiche).
    void DetecterIP(std::function<void()> then = {});
    // Compares the fetched address with the known one and publishes a change,
    // once the second check page, when one is set, confirms it (otherwise the
    // HTTP-error state is raised with a cause naming both pages and answers,
    // or why the second page gave none).
    void TestIP(std::function<void()> then = {});
    void EcrireIP();
    void EnvoyerIP(std::function<void()> then = {});
    void affiche();
    void EcrireLog();
    // What the log window shows now.
    LogView logView() const;

    // --- The cycle --------------------------------------------------------
    void CommandStart_Click();
    void Timer1_Timer();
    void LabelIp_Click();
    void LabelLast_Click();
    void Frame3_Click();
    void ActiverAuto();
    void DesactiverAuto();
    // True while checking is on (Start was pressed or Auto start began it):
    // the button then reads "Stop". Not the same as a check running now.
    bool checkingOn() const { return checkingOn_; }
    // True while a check runs: from the start of its fetch until the result of
    // its upload is handled.
    bool checkRunning() const { return checkRunning_; }
    // True while an address on the server may be stale: its last upload failed
    // (with Address family=Both: either one's).
    bool uploadPending() const { return AnyPending(four_) || (bothFamilies() && AnyPending(six_)); }
    // The last fetch failed (with Both: either one).
    bool fetchFailed() const {
        return four_.httpError == 1 || (bothFamilies() && six_.httpError == 1);
    }
    // [HTTP] Address family=Both: every check fetches and publishes the IPv4
    // address into IP_Actu.php, then the IPv6 one into IP_Actu6.php.
    bool bothFamilies() const {
        return ReadFamilyChoice(settings.connection.addressFamily) == FamilyChoice::Both;
    }
    // The IPv6 address of Both as last fetched (or read from IP_Actu6.php).
    const std::string& ipv6Address() const { return six_.address; }
    // Seconds between two periodic checks, as the tick reads TTimer.
    double intervalSeconds() const;
    // Seconds from the last periodic check (or the last failed one) to the
    // next: the interval, or sooner while failed checks are retried.
    double nextCheckAfterSeconds() const;
    // With a tick timer: milliseconds from now to the next tick. One second
    // after the last while a tick changes what is shown (the LED of a console
    // on screen, the alarm's blink); otherwise the tick at which the next
    // check falls due, or the first after a burst of events is over.
    std::int64_t nextTickAfterMs() const;
    // A tick every second shows: the console is on screen, the alarm blinks
    // the tray icon (or has its last blink to undo), or the tray still lacks
    // the picture the next tick puts there (the "on" or failure one).
    bool ticksShow() const;
    // The machine woke from sleep or the network came back: while checking is
    // on, a check follows within seconds (one for a burst, none inside a
    // running check).
    void systemEvent(SystemEvent event);

    // --- Menus and window events ------------------------------------------
    void timing_Click(int index);
    void MenuAutostart_Click();
    void MenuSaveLog_Click();
    // "Start at login": writes or removes the session's start-up entry for
    // this program (config/Autostart.h), in userConfigHome.
    void MenuStartAtLogin_Click();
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

    // --- Added around the window's own commands -----------------------------
    // Check now: with checking on, the periodic check runs at once and the
    // interval counts from it; with checking off, the same as Start. Nothing
    // while a check runs (one is under way already).
    void checkNow();
    // The upload of the address file as the settings in use ask for it.
    UploadRequest uploadRequest() const;
    // Who is told what each check found (none: nobody). Behind a head
    // (setObserverHead), which is told first and passes on to it.
    void setObserver(CheckObserver* observer) {
        if (observerHead_ != nullptr) {
            observerHead_->passOnTo(observer);
        } else {
            ports_.observer = observer;
        }
    }
    // head is told first from now on, for the rest of the console's life.
    void setObserverHead(ObserverHead* head) {
        head->passOnTo(ports_.observer);
        ports_.observer = observerHead_ = head;
    }
    // New [HTTP]/[FTP] values and interval from the settings window, in use
    // from the next transfer on.
    void useConnectionSettings(const ConnectionSettings& chosen);

  private:
    enum class CheckFrom { Start, Tick };
    void startChecking(std::function<void()> then);
    void stopChecking();
    // The one check that Start and the periodic tick run.
    void runCheck(CheckFrom from, std::function<void()> then);
    // How far a check of one family goes: the fetch alone, or on to the
    // comparison and the publication of a change.
    enum class CheckReach { Fetch, Publish };
    // The check pipeline on part: the check page's answer (fetched, or given
    // when it is in hand already), its confirmation and what follows.
    void runPipeline(FamilyRecord& part, CheckReach reach, std::optional<StepVerdict> given,
                     std::function<void()> then);
    // The check page's verdict into part: its address, or the HTTP-error
    // state.
    void takeAnswer(FamilyRecord& part, const StepVerdict& answer);
    // After the check page and the second one: publish a confirmed change or
    // an owed upload, and the "Last test" line and the tray.
    void publishPart(FamilyRecord& part, const CheckOutcome& outcome, std::function<void()> then);
    void readAddress(FamilyRecord& part);
    void writeAddress(FamilyRecord& part);
    // Publishes part's address to every target (changed), or to those that
    // still owe it.
    void upload(FamilyRecord& part, bool changed, std::function<void()> then);
    // Publishes to targets from the one at index on.
    void publishFrom(FamilyRecord& part, std::shared_ptr<const PublicationTargets> targets,
                     std::size_t index, bool changed, std::function<void()> then);
    // Publishes part's address to one target, logging its outcome.
    void publishTo(FamilyRecord& part, PublicationTarget& target, std::function<void()> then);
    // The targets the settings in use ask for; each has its state in every
    // family record from then on.
    PublicationTargets publicationTargets();
    // part's state of the target with that id, made (its pending mark read)
    // the first time.
    TargetState& targetState(FamilyRecord& part, const std::string& id);
    // Reads state's pending mark: owed when it is there.
    void readPendingMark(FamilyRecord& part, TargetState& state) const;
    static TargetState& ftpState(FamilyRecord& part) { return part.publication.targets.front(); }
    static const TargetState& ftpState(const FamilyRecord& part) {
        return part.publication.targets.front();
    }
    static bool AnyPending(const FamilyRecord& part) {
        for (const TargetState& state : part.publication.targets) {
            if (state.pending) {
                return true;
            }
        }
        return false;
    }
    // Why part's last publication failed: the first target's cause that says so.
    static const std::string& FailedPublicationCause(const FamilyRecord& part);
    // What failed of part's publication, as the tray tip says it: "Upload
    // failed" for the FTP file, another target by its name.
    std::string failedPublicationTip(const FamilyRecord& part) const;
    // The targets of the list in use, as the console names them.
    struct ShownTarget {
        std::string id;
        std::string kind;
        std::string name;
    };
    std::vector<ShownTarget> shownTargets_;
    // One line per target into controls, unless the FTP file is the only one.
    void fillTargetLines();
    // What part's publication hands a target.
    AddressToPublish publicationOf(const FamilyRecord& part) const;
    // Aborts every transfer of the ports, each object once.
    void abortTransfers();
    void logEntry(FamilyRecord& part);
    // The upload the check page's answer calls for, decided as the check
    // decides it, for uploadAhead (off this thread: it holds copies only).
    using UploadFor = std::function<std::optional<UploadRequest>(const FetchResult& judged)>;
    UploadFor uploadAheadFor(const FamilyRecord& part) const;
    // [HTTP] Private addresses=Vrai: a private answer of the check page is the
    // address (a check page on an intranet).
    bool privateAnswersAccepted() const { return settings.connection.privateAddresses.yes(); }
    // A check that found no usable address: the HTTP-error state with its
    // cause (FlagErreurHttp, the cause on standard error and to the observer,
    // affiche).
    void raiseHttpError(FamilyRecord& part, const std::string& cause);
    // Fetch, compare and publish of one address: the check's only part, or
    // one of the two of Address family=Both.
    void checkPart(FamilyRecord& part, std::function<void()> then);

    // Reads IP_Actu6.php and its pending mark into the IPv6 record.
    void loadSixPart();
    // The family part is fetched over, and its files.
    IpFamily fetchFamily(const FamilyRecord& part) const;
    std::string addressPath(const FamilyRecord& part) const;
    std::string pendingPath(const FamilyRecord& part, const TargetState& state) const;
    // The FTP file's upload of part, as its target starts it (the upload
    // ahead of uploadAheadFor must be the same).
    UploadRequest ftpRequest(const FamilyRecord& part) const;
    // "IPv4 203.0.113.7" lines of what the server holds, for the tray tip
    // (none without an Address family).
    std::vector<std::string> publishedLines() const;
    void tellObserverPart(bool ipv6Part);
    // The IPv6 part of Both is the one under way.
    bool sixRunning_ = false;
    // The tick's part after its check: the alarm blink and the tray picture.
    void finishTick();
    void draw();
    void sendTray(std::uint32_t message);
    void exitFlow(bool ask);
    // Ends the running check where it stands: its transfer is aborted, and
    // its result will never be handled.
    void abortCheck();
    // One tick's seconds, on the boot clock when there is one.
    int tickSeconds();
    // Asks the tick timer for the next tick (none while checking is off).
    void planTicks();
    // Adds seconds to the counter, far from overflow whatever the clock does.
    void count(std::int64_t seconds);
    // The counter starts again from 0 now, outside a tick.
    void restartCount();
    std::int64_t bootNow() const;
    // Runs action now, or once the check in progress has ended. The handlers
    // that wait like this for a running check: Start and Stop
    // (CommandStart_Click), the interval menu (timing_Click) and Auto start
    // (MenuAutostart_Click). A tick during a check counts but starts no second
    // check. Every way out (Exit, the close box, the end of the session) does
    // not wait: it aborts the check's transfer, lets the waiting interval and
    // Auto start choices take effect (but no new check), saves and ends.
    // Every other handler runs at once.
    void whenIdle(std::function<void()> action);
    void runDeferred();
    std::string now(bool date) const;
    // Once per distinct cause on standard error; the log keeps its own texts.
    void reportCause(const std::string& what, const std::string& cause) const;

    ProgramLocation where_;
    ConsolePorts ports_;
    ObserverHead* observerHead_ = nullptr;
    std::optional<Settings> settingsRead_;
    bool checkingOn_ = false;
    bool checkRunning_ = false;
    // Records part's pending upload in its pending file, so a restart retries
    // too.
    void setUploadPending(FamilyRecord& part, TargetState& state, bool pending);
    bool unloaded_ = false;
    bool asking_ = false;
    bool exiting_ = false;
    // The check that runs (or ran last) failed: HTTP error or failed upload.
    bool checkFailed_ = false;
    // The last check that ended failed: the tray shows the failure picture
    // where it would show the "on" one.
    bool failing_ = false;
    // Log entries made by the check that runs; Start's own affiche repeats
    // the last one when there was one.
    int entriesThisCheck_ = 0;
    bool repeatEntry_ = false;
    TickCounter ticks_;
    RetryBackOff backOff_;
    EventDebounce events_;
    // Whether the events so far may bring a check before its time: not while
    // a failure's retry waits for its back-off, except once per wait when the
    // network came back.
    bool eventsMayBringCheck() const;
    // The back-off's wait already had its one retry brought by the network.
    bool earlyRetryTaken_ = false;
    // Start's check (also --once) has no next check to wait for: it publishes
    // a new address the machine still holds after the answer, however young.
    bool startCheck_ = false;
    std::vector<std::function<void()>> deferred_;
};

// One fetch of the check page into the console, as a check runs it.
inline void DetecterIP(FormConsole& console) {
    console.DetecterIP();
}
