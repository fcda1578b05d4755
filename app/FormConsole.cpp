// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FormConsole.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/FirstRun.h"
#include "app/PublicationTargets.h"
#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "config/AddressFile.h"
#include "config/Autostart.h"
#include "config/ModuleINI.h"
#include "config/NumberText.h"
#include "net/FtpFileTarget.h"
#include "net/NetLimits.h"

std::string IPActu;
std::string UrlIP;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr int kConsoleHeightTwips = 1725;

// The first run's placeholders (app/FirstRun.h) and directory.
constexpr const char* kDefaultCheckPage = kFirstRunCheckPage;
constexpr const char* kDefaultFtpHost = kFirstRunFtpHost;
constexpr const char* kDefaultLogin = kFirstRunLogin;
constexpr const char* kDefaultPassword = kFirstRunPassword;
constexpr const char* kDefaultFtpDirectory = "/";

std::string UnfinishedUpload() {
    return CauseText(
        "The last upload of this address did not finish; it is tried again at the next check.");
}
// What the IPv6 place shows before any address is known.
constexpr const char* kNoIpv6Yet = "::";

// A shorter interval would fetch the check page at every tick.
constexpr double kFallbackIntervalMinutes = 60;

}  // namespace

FormConsole::FormConsole(ProgramLocation where, ConsolePorts ports)
    : where_(std::move(where)), ports_(ports) {
    controls.Timer1InWindow = ports_.ticks == nullptr;
    // The FTP file is every list's first target, and the console shows its
    // state; its pending marks keep their names.
    for (FamilyRecord* part : {&four_, &six_}) {
        part->publication.targets.emplace_back(
            kFtpFileTargetId, std::string(part->sixOfBoth ? "IP_Actu6" : "IP_Actu") + ".pending",
            &part->publication.failureCause, &part->publication.notice);
    }
    IPActu.clear();
    UrlIP.clear();
}

FormConsole::~FormConsole() {
    if (ports_.ticks != nullptr) {
        ports_.ticks->stopTicks();
    }
    abortTransfers();
}

void FormConsole::abortTransfers() {
    // One object often runs them all: each is aborted once.
    std::vector<const void*> done;
    auto abortOnce = [&done](auto* port) {
        if (port == nullptr) {
            return;
        }
        const void* object = dynamic_cast<const void*>(port);
        if (std::find(done.begin(), done.end(), object) == done.end()) {
            done.push_back(object);
            port->abortAll();
        }
    };
    abortOnce(ports_.internet);
    abortOnce(ports_.uploads);
    abortOnce(ports_.worker);
}

std::string FormConsole::now(bool date) const {
    std::tm when = ports_.clock->now();
    return date ? ShortDate(when) : LongTime(when);
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

void FormConsole::Load() {
    RemoveStaleTempFiles(where_.configPath());
    RemoveStaleTempFiles(where_.addressPath());
    RemoveStaleTempFiles(where_.pendingPath());
    RemoveStaleTempFiles(addressPath(six_));
    RemoveStaleTempFiles(pendingPath(six_, ftpState(six_)));
    window().setConsoleHeight(kConsoleHeightTwips);
    IconHandle = std::to_string(kIconIdle);

    if (IsRegularFile(where_.addressPath())) {
        LireIP();
    }
    // A publication that failed before the last exit is still owed: the next
    // check that finds the same address uploads it again.
    TargetState& ftp = ftpState(four_);
    ftp.pending = IsRegularFile(pendingPath(four_, ftp));
    ftp.published = ftp.pending ? std::string() : IPActu;
    if (ftp.pending) {
        ftp.failureCause = UnfinishedUpload();
    }

    LoadSettings();
    // Every other target's pending mark is read before the first check.
    (void)publicationTargets();
    if (bothFamilies()) {
        loadSixPart();
    }
    controls.MenuStartAtLoginChecked = AutostartEntryPresent(userConfigHome);

    if (Minimize.no() || !trayAvailable) {
        window().showConsole();
    }
    draw();

    TrayIcon = NOTIFYICONDATA{};
    TrayIcon.cbSize = sizeof(NOTIFYICONDATA);
    TrayIcon.hWnd = 1;
    TrayIcon.uID = 1;
    TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    TrayIcon.uCallbackMessage = WM_MOUSEMOVE;
    TrayIcon.hIcon = static_cast<std::uint32_t>(std::stoul(IconHandle));
    FillTip(TrayIcon, "Quorvel - OFF");
    sendTray(NIM_ADD);

    if (StartAuto.yes()) {
        ActiverAuto();
    }
    for (SystemEvents* source : {ports_.systemEvents, ports_.addressEvents}) {
        if (source != nullptr) {
            source->subscribe([this](SystemEvent event) { systemEvent(event); });
        }
    }
}

void FormConsole::trayFound(bool available) {
    trayAvailable = available;
    if (!available && !unloaded_ && !window().consoleVisible()) {
        window().showConsole();
        draw();
    }
}

void FormConsole::LireIP() {
    readAddress(four_);
}

void FormConsole::readAddress(FamilyRecord& part) {
    // The program writes at most the longest answer it accepts and CR LF; a
    // larger file is not one of its address files.
    constexpr std::size_t kLongestAddressFile = kMaxBodyBytes + 2;
    const std::string path = addressPath(part);
    auto bytes = ReadFileHead(path, kLongestAddressFile + 1);
    if (!bytes) {
        WarnOnce("address-read",
                 TrArgs("cannot read %1; the shown address keeps its default", {path}));
        return;
    }
    if (bytes->size() > kLongestAddressFile) {
        WarnOnce(
            "address-read",
            TrArgs("the address file %1 is too large to hold an address; it is not read", {path}));
        return;
    }
    // Read as a check would publish it: an address file of an older version
    // may hold an IPv4-mapped answer, which a check then publishes anew.
    part.address = AddressInFile(*bytes);
    part.label = part.address;
    part.known = part.address;
}

void FormConsole::loadSixPart() {
    FamilyRecord& part = six_;
    part.address.clear();
    part.label = kNoIpv6Yet;
    part.known = kNoIpv6Yet;
    if (IsRegularFile(addressPath(part))) {
        readAddress(part);
    }
    part.httpError = 0;
    part.publication.written = true;
    for (TargetState& state : part.publication.targets) {
        readPendingMark(part, state);
    }
}

void FormConsole::readPendingMark(FamilyRecord& part, TargetState& state) const {
    state.pending = IsRegularFile(pendingPath(part, state));
    state.published = state.pending ? std::string() : part.address;
    state.failureCause = state.pending ? UnfinishedUpload() : std::string();
}

IpFamily FormConsole::fetchFamily(const FamilyRecord& part) const {
    const std::vector<IpFamily> asked =
        FamiliesAsked(ReadFamilyChoice(settings.connection.addressFamily));
    return part.sixOfBoth ? asked.back() : asked.front();
}

std::string FormConsole::addressPath(const FamilyRecord& part) const {
    return where_.file(part.publication.addressFile);
}

std::string FormConsole::pendingPath(const FamilyRecord&, const TargetState& state) const {
    return where_.file(state.pendingFile);
}

std::vector<std::string> FormConsole::publishedLines() const {
    const FamilyChoice choice = ReadFamilyChoice(settings.connection.addressFamily);
    if (choice == FamilyChoice::PageDecides) {
        return {};
    }
    const std::vector<IpFamily> asked = FamiliesAsked(choice);
    const std::string& main = ftpState(four_).published;
    const std::string& six = ftpState(six_).published;
    std::vector<std::string> lines;
    auto add = [&lines](IpFamily family, const std::string& address) {
        if (!address.empty() && address != "?") {
            lines.push_back(std::string(FamilyName(family)) + " " + address);
        }
    };
    add(asked.front(), main);
    if (choice == FamilyChoice::Both) {
        add(asked.back(), six);
    }
    return lines;
}

void FormConsole::tellObserverPart(bool ipv6Part) {
    if (ports_.observer != nullptr) {
        ports_.observer->partStarted(ipv6Part);
    }
}

bool FormConsole::QueryUnload() {
    if (!window().consoleVisible()) {
        return false;
    }
    asking_ = true;
    bool yes = window().askQuit();
    asking_ = false;
    return !yes;
}

void FormConsole::Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    planTicks();
    SauverConfig();
    ports_.windows->unloadAll();
    sendTray(NIM_DELETE);
}

void FormConsole::exitFlow(bool ask) {
    if (unloaded_ || (ask && asking_)) {
        return;
    }
    // The question is asked at once, while a check goes on behind it.
    if (ask && QueryUnload()) {
        return;
    }
    if (unloaded_) {
        return;  // the session ended while the question was open
    }
    exiting_ = true;
    abortCheck();
    // Choices that waited for the check take effect and are saved with the
    // rest; a Start among them starts nothing now.
    runDeferred();
    Unload();
    window().quitApplication();
}

void FormConsole::abortCheck() {
    if (!checkRunning_) {
        return;
    }
    // An aborted fetch logs nothing; an aborted upload leaves the publication
    // pending, as EnvoyerIP marked it before it began.
    abortTransfers();
    checkRunning_ = false;
    if (sixRunning_) {
        sixRunning_ = false;  // the IPv6 part ends where it stands
        tellObserverPart(false);
    }
    window().setPointer(MousePointer::Default);
}

void FormConsole::mPopExit_Click() {
    exitFlow(true);
}
void FormConsole::closeRequested() {
    exitFlow(true);
}
void FormConsole::endSession() {
    exitFlow(false);
}

// ---------------------------------------------------------------------------
// Settings

void FormConsole::LoadSettings() {
    settings = settingsRead_ ? std::move(*settingsRead_) : ReadSettings(where_);
    settingsRead_.reset();
    // A file that is there but cannot be read is no first run: it is never
    // replaced, and the terminal says why.
    if (!settings.fileProblem.empty()) {
        WarnOnce("config-read",
                 TrArgs("the settings file %1 cannot be read: %2; fix it and start again",
                        {where_.configPath(), settings.fileProblem}));
        TTimer = "60";
        controls.Timing60Checked = true;
        return;
    }
    if (settings.fileFound) {
        UrlIP = settings.connection.checkPageUrl;
        controls.Top = settings.top;
        controls.Left = settings.left;
        if (UrlIP.empty() && DomainName.empty() && TTimer.empty()) {
            // A file without any of the connection (empty, or written by hand)
            // is a first run: its interval is the first run's, not an empty one.
            TTimer = "60";
        }
        switch (RoundHalfEven(LeadingNumber(TTimer))) {
            case 2:
                controls.Timing2Checked = true;
                break;
            case 10:
                controls.Timing10Checked = true;
                break;
            case 60:
                controls.Timing60Checked = true;
                break;
            default:
                break;  // no menu element has that index
        }
        if (SauverLog.yes()) {
            controls.MenuSaveLogChecked = true;
        }
        return;
    }

    bool written = EcrireINI(where_, {{"HTTP", "Remote file", kDefaultCheckPage},
                                      {"FTP", "Domain Name", kDefaultFtpHost},
                                      {"FTP", "Login", kDefaultLogin},
                                      {"FTP", "Password", kDefaultPassword},
                                      {"FTP", "FTP directory", kDefaultFtpDirectory}});
    if (!written) {
        WarnOnce("config-write",
                 TrArgs("cannot write the settings file %1", {where_.configPath()}));
    }
    TTimer = "60";
    controls.Timing60Checked = true;
}

void FormConsole::SauverConfig() {
    const bool visible = window().consoleVisible();
    Minimize = YesNo::Of(!visible);
    const std::string top = PositionText(controls.Top);
    const std::string left = PositionText(controls.Left);
    // The keys in their order; the top edge only while the window is shown.
    // One replacement of the file, so a kill never leaves half a save. Each
    // value is written as the text it holds: "TTimer= 2" read at the start is
    // "2" and goes back as "TTimer=2", the menu's " 10" as "TTimer= 10".
    bool written = visible ? EcrireINI(where_, {{"Settings", "TTimer", TTimer},
                                                {"Settings", "PositionH", top},
                                                {"Settings", "PositionV", left},
                                                {"Settings", "Start Auto", StartAuto.word()},
                                                {"Settings", "Save Log", SauverLog.word()},
                                                {"Settings", "Minimize", Minimize.word()}})
                           : EcrireINI(where_, {{"Settings", "TTimer", TTimer},
                                                {"Settings", "PositionV", left},
                                                {"Settings", "Start Auto", StartAuto.word()},
                                                {"Settings", "Save Log", SauverLog.word()},
                                                {"Settings", "Minimize", Minimize.word()}});
    if (!written) {
        // A file that could not be read was said so at the start already.
        WarnOnce(settings.fileProblem.empty() ? "config-write" : "config-read",
                 TrArgs("cannot write the settings file %1; the settings stay as they are in "
                        "memory",
                        {where_.configPath()}));
    }
}

// ---------------------------------------------------------------------------
// The check

// One check, as Start and the periodic tick run it: fetch the address,
// compare it with the shown one, publish a change. Each step hands on to the
// next when its transfer has ended, so the check reads the same whether the
// internet port answers at once or later from the event loop.
void FormConsole::runCheck(CheckFrom from, std::function<void()> then) {
    checkRunning_ = true;
    startCheck_ = from == CheckFrom::Start;
    checkFailed_ = false;
    entriesThisCheck_ = 0;
    // This check answers the system events that came before it.
    events_.checkStarted();
    // A successful fetch ends a latched HTTP error: the address is then compared
    // with the last one known, so only a real change is published.
    FlagErreurHttp = 0;
    auto ended = [this, from, then = std::move(then)] {
        if (from == CheckFrom::Start) {
            repeatEntry_ = entriesThisCheck_ > 0;
            affiche();
            repeatEntry_ = false;
        }
        checkRunning_ = false;
        failing_ = checkFailed_;
        backOff_.checkEnded(!checkFailed_);
        earlyRetryTaken_ = earlyRetryTaken_ && checkFailed_;
        if (checkFailed_) {
            // The retry is timed from the failure, whatever the counter held.
            restartCount();
        }
        if (then) {
            then();
        }
        runDeferred();
        // The router's announcements count only an address other than this.
        const bool four =
            four_.httpError == 0 && IPActu != "?" && IPActu.find(':') == std::string::npos;
        const std::string found = four ? IPActu : std::string();
        for (SystemEvents* source : {ports_.systemEvents, ports_.addressEvents}) {
            if (source != nullptr) {
                source->addressChecked(found);
            }
        }
        if (ports_.observer != nullptr) {
            ports_.observer->checkEnded();
        }
        if (onCheckEnded) {
            onCheckEnded();
        }
    };
    checkPart(four_, [this, ended = std::move(ended)] {
        if (!bothFamilies()) {
            ended();
            return;
        }
        // The IPv6 part: the same steps on its own record. A failure of one
        // part never keeps the other from publishing.
        sixRunning_ = true;
        tellObserverPart(true);
        six_.httpError = 0;
        checkPart(six_, [this, ended] {
            sixRunning_ = false;
            tellObserverPart(false);
            ended();
        });
    });
}

void FormConsole::checkPart(FamilyRecord& part, std::function<void()> then) {
    runPipeline(part, CheckReach::Publish, std::nullopt, std::move(then));
}

void FormConsole::DetecterIP(std::function<void()> then) {
    runPipeline(four_, CheckReach::Fetch, std::nullopt, std::move(then));
}

FormConsole::UploadFor FormConsole::uploadAheadFor(const FamilyRecord& part) const {
    // The FTP file's: the first target's.
    const TargetState& ftp = ftpState(part);
    return [known = part.known, pending = ftp.pending, written = part.publication.written,
            confirmFirst = !settings.connection.secondCheckPageUrl.empty(),
            addressFile = addressPath(part), pendingFile = pendingPath(part, ftp),
            request = ftpRequest(part)](const FetchResult& judged) -> std::optional<UploadRequest> {
        if (!judged.ok || judged.settlingMs > 0) {
            return std::nullopt;
        }
        // A change is published once the second page confirms it, which only
        // the console's own thread asks; an unchanged address only when its
        // upload is still pending.
        const bool changed = judged.body != known;
        if (changed ? confirmFirst : !pending) {
            return std::nullopt;
        }
        // The file and the pending mark as EcrireIP and EnvoyerIP leave them
        // (they write the same bytes again when the answer is handled).
        const std::string line = judged.body + kCrLf;
        if ((changed || !written) && !WriteFileAtomically(addressFile, line, NewFileMode::Shared)) {
            return std::nullopt;
        }
        if (!WriteFileAtomically(pendingFile, line, NewFileMode::Shared)) {
            return std::nullopt;
        }
        return request;
    };
}

void FormConsole::TestIP(std::function<void()> then) {
    StepVerdict fetched;
    fetched.ok = FlagErreurHttp != 1;
    fetched.address = IPActu;
    runPipeline(four_, CheckReach::Publish, std::move(fetched), std::move(then));
}

// Both pages are asked over the family of part, and their answers read by a
// check's rules (an IPv4-mapped answer is IPv4, a temporary IPv6 address of
// this machine its stable one): a change found over IPv6 is confirmed over
// IPv6. Only a change is confirmed: an address that holds was confirmed when
// it came.
void FormConsole::runPipeline(FamilyRecord& part, CheckReach reach,
                              std::optional<StepVerdict> given, std::function<void()> then) {
    CheckPlan plan;
    if (makeSource) {
        plan.source = makeSource(ReadSourceKind(settings.connection.addressSource));
    }
    plan.checkPageUrl = UrlIP;
    plan.ipv6Suffix = settings.connection.ipv6Suffix;
    if (reach == CheckReach::Publish) {
        plan.secondPageUrl = settings.connection.secondCheckPageUrl;
    }
    plan.family = fetchFamily(part);
    plan.allowPrivate = privateAnswersAccepted();
    plan.temporaryAllowed = settings.temporaryIpv6.yes();
    plan.own = ownAddresses;
    if (startCheck_ && plan.own) {
        // Start's check has no next check to wait for: an address the machine
        // still holds is settled, however young.
        plan.own = [held = std::move(plan.own)](std::string* cause) {
            auto addresses = held(cause);
            if (addresses) {
                for (KernelAddress& address : *addresses) {
                    address.ageMs = -1;
                }
            }
            return addresses;
        };
    }
    plan.ownBeforeFetch = true;
    plan.confirmWanted = [&part](const StepVerdict&) {
        return part.httpError != 1 && !part.settling && part.address != part.known;
    };
    plan.pageGiven = std::move(given);
    // What a source or a suffix makes is not the page's answer: its upload
    // waits for the pipeline's address.
    if (uploadAhead && reach == CheckReach::Publish && !plan.pageGiven && !plan.source &&
        plan.ipv6Suffix.empty()) {
        plan.uploadFor = uploadAheadFor(part);
    }
    CheckReporter reporter;
    reporter.started = [this, &part](CheckStep step) {
        window().setPointer(MousePointer::Hourglass);
        if (step == CheckStep::CheckPage || step == CheckStep::Source) {
            part.address.clear();
        }
    };
    reporter.ended = [this, &part](CheckStep step, const StepVerdict& verdict) {
        if (step == CheckStep::SecondPage && !verdict.ok) {
            // Nothing is written or uploaded, and a retry asks both pages again.
            raiseHttpError(part, verdict.cause);
        }
        window().setPointer(MousePointer::Default);
    };
    // The source's address as the check page confirmed it (or the page's
    // own), another host's with a suffix.
    reporter.answered = [this, &part](const StepVerdict& verdict) { takeAnswer(part, verdict); };
    RunCheckPipeline(internet(), std::move(plan), std::move(reporter),
                     [this, &part, reach, then = std::move(then)](const CheckOutcome& outcome) {
                         if (reach == CheckReach::Publish && !part.settling) {
                             publishPart(part, outcome, then);
                             return;
                         }
                         // Nothing to compare yet: the label and the files stay.
                         part.settling = false;
                         if (then) {
                             then();
                         }
                     });
}

void FormConsole::takeAnswer(FamilyRecord& part, const StepVerdict& answer) {
    // The address is the answer without the blanks and line breaks a page
    // puts around it: the file, the label and the log carry it bare. One that
    // cannot be the public address would send every visitor of the site to a
    // machine they cannot reach: it fails. A temporary IPv6 address of this
    // machine is gone within a day: its stable one is published instead.
    part.settling = answer.ok && answer.settlingMs > 0;
    if (part.settling) {
        // An address that came a moment ago (or went while the page answered)
        // may be one of a burst that comes and goes: the last one known stays,
        // and the check that follows publishes the address once it has
        // settled.
        part.address = part.known;
        reportCause(Tr("not published yet"), answer.cause);
        events_.recheck(bootNow(), answer.settlingMs);
    } else if (answer.ok) {
        part.address = answer.address;
        // Why a temporary address had to stay, when it had to.
        part.failureCause = answer.cause;
        reportCause(Tr("published as the page saw it"), answer.cause);
    } else {
        // A page that cannot be reached, or that answers anything but one
        // address, is the HTTP-error state.
        raiseHttpError(part, answer.cause);
    }
}

void FormConsole::raiseHttpError(FamilyRecord& part, const std::string& cause) {
    part.httpError = 1;
    checkFailed_ = true;
    part.failureCause = cause;
    reportCause(Tr("check failed"), cause);
    if (ports_.observer != nullptr) {
        ports_.observer->fetchFailed(cause);
    }
    logEntry(part);
}

void FormConsole::publishPart(FamilyRecord& part, const CheckOutcome& outcome,
                              std::function<void()> then) {
    // Read again at the end: a change the second page contradicts is an HTTP
    // error too, which leaves the "Last test" line as it was.
    auto finish = [this, &part, then = std::move(then)] {
        const bool answered = part.httpError != 1;
        if (answered) {
            part.lastTest = std::string("Last test") + kCrLf + now(true) + " " + now(false);
            controls.LabelLastCaption = part.lastTest;
        }
        draw();
        window().pumpEvents();
        if (unloaded_) {
            return;  // an exit ran inside the pump: the check ends here
        }
        // A failure names itself and its cause, not the last good check's time.
        if (!answered) {
            FillTip(TrayIcon,
                    FailureTip(Tr("Check failed"), now(false), TrCause(part.failureCause)));
        } else if (checkFailed_) {
            FillTip(TrayIcon, FailureTip(failedPublicationTip(part), now(false),
                                         TrCause(FailedPublicationCause(part))));
        } else {
            FillTip(TrayIcon, std::string("Quorvel - ON") + kCrLf + controls.LabelLastCaption);
        }
        if (ports_.tray != nullptr) {
            ports_.tray->showPublished(publishedLines());
        }
        sendTray(NIM_MODIFY);
        if (then) {
            then();
        }
    };
    // A target the settings added since has its pending mark read first.
    const PublicationTargets targets = publicationTargets();
    const bool fetched = outcome.page.ok;
    if (fetched && part.address == part.known && part.publication.written) {
        // A target that owes the address without a change (never brought up
        // to date from here, its refresh due) is published to as one pending.
        for (const auto& target : targets) {
            if (target->owes(publicationOf(part))) {
                targetState(part, target->id()).pending = true;
            }
        }
    }
    if (fetched && part.address != part.known) {
        if (outcome.confirmed()) {
            // An address the second page contradicts is not known: the next
            // check compares with the one known before.
            part.known = part.address;
            FlagAlarme = 1;
            window().beep();
            writeAddress(part);
            upload(part, true, std::move(finish));
            return;
        }
        finish();
        return;
    }
    if (fetched && AnyPending(part)) {
        // The server may still show an older address: try again.
        if (!part.publication.written) {
            writeAddress(part);
        }
        upload(part, false, std::move(finish));
        return;
    }
    if (fetched) {
        for (TargetState& state : part.publication.targets) {
            state.published = part.address;
        }
        // After a failure the label read "Erreur HTTP"; the address holds again.
        part.label = part.address;
        if (ports_.observer != nullptr) {
            ports_.observer->addressConfirmed(part.address);
        }
    }
    finish();
}

void FormConsole::EcrireIP() {
    writeAddress(four_);
}

void FormConsole::writeAddress(FamilyRecord& part) {
    const std::string path = addressPath(part);
    part.publication.written = WriteFileAtomically(path, part.address + kCrLf, NewFileMode::Shared);
    if (!part.publication.written) {
        WarnOnce("address-write", TrArgs("cannot write the address file %1", {path}));
    }
}

void FormConsole::EnvoyerIP(std::function<void()> then) {
    upload(four_, true, std::move(then));
}

void FormConsole::upload(FamilyRecord& part, bool changed, std::function<void()> then) {
    // Built from the settings in use; each publication keeps its list alive
    // until its last target is done.
    auto targets = std::make_shared<const PublicationTargets>(publicationTargets());
    publishFrom(part, std::move(targets), 0, changed, std::move(then));
}

void FormConsole::publishFrom(FamilyRecord& part, std::shared_ptr<const PublicationTargets> targets,
                              std::size_t index, bool changed, std::function<void()> then) {
    // A target that holds the address already is passed by.
    while (index < targets->size() && !changed &&
           !targetState(part, (*targets)[index]->id()).pending) {
        ++index;
    }
    if (index == targets->size()) {
        if (then) {
            then();
        }
        return;
    }
    PublicationTarget& target = *(*targets)[index];
    publishTo(part, target,
              [this, &part, targets, index, changed, then = std::move(then)]() mutable {
                  publishFrom(part, std::move(targets), index + 1, changed, std::move(then));
              });
}

void FormConsole::publishTo(FamilyRecord& part, PublicationTarget& target,
                            std::function<void()> then) {
    TargetState& state = targetState(part, target.id());
    window().setPointer(MousePointer::Hourglass);
    // The FTP file speaks in the notifications as it always did; another
    // target by its name.
    const std::string shown = target.id() == kFtpFileTargetId ? "" : ShownTargetName(target);
    auto stored = [this, &part, &state, shown, okEntry = target.entryText(true),
                   failedEntry = target.entryText(false),
                   then = std::move(then)](bool ok, const std::string& cause, bool standing) {
        window().setPointer(MousePointer::Default);
        // A failure that stands as it stood (nothing was sent, nothing
        // changed) was logged when it came: the log is not told again.
        const bool repeated = !ok && standing && state.failedThisRun &&
                              (state.standingCause.empty() || state.standingCause == cause);
        state.failedThisRun = !ok;
        state.standingCause = !ok && standing ? cause : std::string();
        if (!repeated) {
            part.message = ok ? okEntry : failedEntry;
        }
        setUploadPending(part, state, !ok);
        if (ok) {
            state.published = part.address;
        }
        checkFailed_ = checkFailed_ || !ok;
        if (ok) {
            state.failureCause.clear();
        } else {
            state.failureCause = cause.empty() ? std::string("The upload failed.") : cause;
        }
        if (!ok) {
            reportCause(Tr("upload failed"), cause);
        }
        if (ports_.observer != nullptr) {
            ports_.observer->targetStarted(shown);
            if (ok) {
                ports_.observer->addressPublished(part.address);
            } else {
                ports_.observer->uploadFailed(part.address, cause);
            }
            ports_.observer->targetStarted({});
        }
        if (!repeated) {
            logEntry(part);
        }
        if (then) {
            then();
        }
    };
    // A file that could not be rewritten still holds an older address, which
    // must not go out as if it were the new one.
    if (!part.publication.written) {
        stored(false,
               "The address file " + addressPath(part) + " could not be written. " +
                   WriteFailureAdvice(addressPath(part)),
               false);
        return;
    }
    // Pending until the target confirms, on disk too: a publication cut short
    // by an exit or a kill is tried again, also by the next run.
    setUploadPending(part, state, true);
    target.publish(publicationOf(part), [this, &state, stored](UploadResult result) {
        // Stored, but with something the user should know: once, as causes are.
        if (result.ok) {
            reportCause(Tr("upload"), result.notice);
        }
        state.notice = result.ok ? result.notice : std::string();
        stored(result.ok, result.cause, result.standing);
    });
}

PublicationTargets FormConsole::publicationTargets() {
    PublicationTargets targets = ports_.targets
                                     ? ports_.targets(settings)
                                     : BuildTargets(settings, where_, keyringUnlock,
                                                    TargetPorts{ports_.uploads, ports_.worker});
    shownTargets_.clear();
    for (const auto& target : targets) {
        targetState(four_, target->id());
        targetState(six_, target->id());
        shownTargets_.push_back({target->id(), target->kind(), target->name()});
    }
    return targets;
}

void FormConsole::fillTargetLines() {
    controls.TargetLines.clear();
    if (shownTargets_.empty() ||
        (shownTargets_.size() == 1 && shownTargets_.front().id == kFtpFileTargetId)) {
        return;
    }
    for (const ShownTarget& shown : shownTargets_) {
        TargetLine line{.kind = shown.kind, .name = shown.name};
        std::vector<FamilyRecord*> parts{&four_};
        if (bothFamilies()) {
            parts.push_back(&six_);
        }
        for (FamilyRecord* part : parts) {
            const TargetState& state = targetState(*part, shown.id);
            if (!state.published.empty() && state.published != "?") {
                line.published += (line.published.empty() ? "" : ", ") + state.published;
            }
            if (line.failureCause.empty()) {
                line.failureCause = state.failureCause;
            }
        }
        controls.TargetLines.push_back(std::move(line));
    }
}

FormConsole::TargetState& FormConsole::targetState(FamilyRecord& part, const std::string& id) {
    for (TargetState& state : part.publication.targets) {
        if (state.id == id) {
            return state;
        }
    }
    const std::string file = part.publication.addressFile;
    const std::string stem = file.substr(0, file.rfind('.'));
    TargetState& state = part.publication.targets.emplace_back(id, stem + "." + id + ".pending");
    RemoveStaleTempFiles(pendingPath(part, state));
    readPendingMark(part, state);
    return state;
}

std::string FormConsole::failedPublicationTip(const FamilyRecord& part) const {
    for (const TargetState& state : part.publication.targets) {
        if (state.failureCause.empty()) {
            continue;
        }
        if (state.id == kFtpFileTargetId) {
            break;
        }
        for (const ShownTarget& shown : shownTargets_) {
            if (shown.id == state.id) {
                const std::string kind = Tr(shown.kind);
                return TrArgs("%1 failed", {shown.name.empty() ? kind : kind + " " + shown.name});
            }
        }
        break;
    }
    return Tr("Upload failed");
}

const std::string& FormConsole::FailedPublicationCause(const FamilyRecord& part) {
    for (const TargetState& state : part.publication.targets) {
        if (!state.failureCause.empty()) {
            return state.failureCause;
        }
    }
    return ftpState(part).failureCause;
}

AddressToPublish FormConsole::publicationOf(const FamilyRecord& part) const {
    AddressToPublish what;
    what.address = part.address;
    what.family = part.address.find(':') != std::string::npos ? IpFamily::V6 : IpFamily::V4;
    what.localPath = addressPath(part);
    what.fileName = part.publication.addressFile;
    return what;
}

void FormConsole::setUploadPending(FamilyRecord& part, TargetState& state, bool pending) {
    state.pending = pending;
    const std::string path = pendingPath(part, state);
    if (pending) {
        if (!WriteFileAtomically(path, part.address + kCrLf, NewFileMode::Shared)) {
            WarnOnce("pending-write",
                     TrArgs("cannot write %1; a failed upload is retried only while the program "
                            "runs",
                            {path}));
        }
        return;
    }
    // The mark goes only when it names what was just published: a mark of
    // another address stays for the upload it stands for.
    const std::optional<std::string> mark = ReadFileHead(path, kMaxBodyBytes + 3);
    if (mark && !mark->empty() && *mark != part.address + kCrLf) {
        return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        WarnOnce("pending-remove",
                 TrArgs("cannot remove %1 (%2); the address is uploaded again at the next start",
                        {path, std::strerror(errno)}));
    }
}

void FormConsole::affiche() {
    logEntry(four_);
}

void FormConsole::logEntry(FamilyRecord& part) {
    if (part.httpError == 1) {
        part.label = "Erreur HTTP";
        part.message = "Erreur HTTP";
        part.address = "?";
        if (window().consoleVisible()) {
            window().focusConsole();
        }
    } else {
        part.label = part.address;
    }

    LogDirect +=
        part.message + kCrLf + now(true) + "  " + now(false) + " - IP = " + part.address + kCrLf;
    LogSauve = part.message + kCrLf + now(true) + "  " + now(false) + " - IP = " + part.address;
    if (SauverLog.yes()) {
        EcrireLog();
    }
    ++entriesThisCheck_;
    if (onLogEntry && !repeatEntry_) {
        onLogEntry(LogSauve);
    }
}

void FormConsole::EcrireLog() {
    const std::string path = where_.logPath();
    std::string entry = LogSauve;
    entry += kCrLf;
    // The entry is in LogDirect already; a log file that refuses it loses
    // nothing the window shows.
    switch (AppendEntry(path, entry)) {
        case AppendResult::Appended:
            break;
        case AppendResult::NotRegular:
            WarnOnce("log-write",
                     TrArgs("the log file %1 is not a regular file (a link, FIFO, device or "
                            "directory); nothing is written to it, entries are kept in memory",
                            {path}));
            break;
        case AppendResult::Failed:
            WarnOnce("log-write",
                     TrArgs("cannot write the log file %1 (%2); entries are kept in memory",
                            {path, std::strerror(errno)}));
            break;
    }
}

// ---------------------------------------------------------------------------
// The cycle

void FormConsole::whenIdle(std::function<void()> action) {
    if (checkRunning()) {
        deferred_.push_back(std::move(action));
        return;
    }
    action();
}

void FormConsole::runDeferred() {
    while (!checkRunning() && !deferred_.empty()) {
        auto action = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        action();
    }
}

void FormConsole::CommandStart_Click() {
    whenIdle([this] {
        if (exiting_) {
            return;  // waited for a check that the exit ended
        }
        FlagAlarme = 0;
        auto done = [this] {
            ports_.windows->logInitText(logView());
            draw();
        };
        if (!checkingOn()) {
            startChecking(done);
        } else {
            stopChecking();
            done();
        }
    });
    runDeferred();
}

void FormConsole::startChecking(std::function<void()> then) {
    // Time while stopped never counts towards the interval.
    ticks_.restart(bootNow());
    MessageEtat = "Start : ";
    checkingOn_ = true;
    controls.CommandStartCaption = "Stop";
    controls.Led1BackColor = kColourRed;
    controls.Timer1Enabled = true;
    draw();
    runCheck(CheckFrom::Start, std::move(then));
}

void FormConsole::stopChecking() {
    if (ports_.ticks != nullptr) {
        // Between two ticks of a console at rest the counter lags: the whole
        // seconds since the last tick count as their ticks would have, so Stop
        // and Start keep the counter as with a tick every second.
        count((bootNow() - ticks_.lastMs()) / 1000);
    }
    checkingOn_ = false;
    controls.CommandStartCaption = "Start";
    controls.Led1BackColor = kColourDarkRed;
    controls.Timer1Enabled = false;
    FillTip(TrayIcon, "Quorvel - OFF");
    TrayIcon.hIcon = kIconIdle;
    sendTray(NIM_MODIFY);
}

double FormConsole::intervalSeconds() const {
    double minutes = LeadingNumber(TTimer);
    if (!(minutes >= 1)) {
        minutes = kFallbackIntervalMinutes;
    }
    return minutes * 60;
}

double FormConsole::nextCheckAfterSeconds() const {
    // Without failures the back-off's wait is INT_MAX: the interval rules.
    return std::min(intervalSeconds(), static_cast<double>(backOff_.waitSeconds(INT_MAX)));
}

std::int64_t FormConsole::bootNow() const {
    static const SystemBootClock system;
    return (ports_.bootClock != nullptr ? ports_.bootClock : &system)->bootMilliseconds();
}

int FormConsole::tickSeconds() {
    return ports_.bootClock != nullptr ? ticks_.tick(bootNow()) : 1;
}

void FormConsole::count(std::int64_t seconds) {
    Compteur = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(Compteur) + seconds, INT_MAX / 2));
}

void FormConsole::restartCount() {
    Compteur = 0;
    if (ports_.ticks != nullptr) {
        // The seconds since the last tick are before the new count.
        ticks_.restart(bootNow());
    }
}

bool FormConsole::ticksShow() const {
    const bool alarm = FlagAlarme == 1 || controls.LabelIpBackColor != kColourButtonFace;
    // The tick after a check puts its outcome's picture in the tray (the idle
    // one is left there by Start): due a second later, console shown or not.
    const bool pictureDue = TrayIcon.hIcon != (failing_ ? kIconFailed : kIconOn);
    return window().consoleVisible() || ((alarm || pictureDue) && ports_.tray != nullptr);
}

std::int64_t FormConsole::nextTickAfterMs() const {
    // A week: more than any tick counts (app/CheckSchedule.cpp).
    constexpr double kLongestWaitSeconds = 7 * 24 * 3600;
    const std::int64_t last = ticks_.lastMs();
    std::int64_t seconds = 1;
    if (ports_.bootClock != nullptr && !ticksShow()) {
        // Ticks come on whole seconds from the last one, which then count
        // exactly the seconds between (a late tick counts all of them).
        const double left = std::min(nextCheckAfterSeconds() - Compteur, kLongestWaitSeconds);
        seconds = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(left)));
        if (eventsMayBringCheck()) {
            const std::int64_t untilEvents = (events_.dueMs() - last + 999) / 1000;
            seconds = std::min(seconds, std::max<std::int64_t>(1, untilEvents));
        }
    }
    return std::max<std::int64_t>(0, last + seconds * 1000 - bootNow());
}

void FormConsole::planTicks() {
    if (ports_.ticks == nullptr) {
        return;
    }
    if (unloaded_ || !controls.Timer1Enabled) {
        ports_.ticks->stopTicks();
        return;
    }
    ports_.ticks->tickAfter(nextTickAfterMs(), [this] { Timer1_Timer(); });
}

void FormConsole::systemEvent(SystemEvent event) {
    if (unloaded_ || !controls.Timer1Enabled) {
        return;  // checking is off: nothing to bring forward
    }
    if (event == SystemEvent::RouterAnnounced) {
        events_.announced(bootNow());
    } else {
        events_.eventArrived(bootNow(), checkRunning(), event == SystemEvent::NetworkBack);
    }
    planTicks();
}

bool FormConsole::eventsMayBringCheck() const {
    // A storm of address events would otherwise ask a failing page every few
    // seconds. The network's return is the one event that may end a failure:
    // it brings one retry forward per back-off wait.
    return events_.pending() &&
           (!backOff_.retrying() || (events_.networkBack() && !earlyRetryTaken_));
}

void FormConsole::Timer1_Timer() {
    if (unloaded_) {
        return;
    }
    // Time asleep counts: a check whose time passed during sleep runs now. The
    // counter stays far from overflow whatever the clock does.
    count(tickSeconds());
    controls.Led1BackColor = controls.Led1BackColor == kColourDarkRed ? kColourRed : kColourDarkRed;

    // A tick that falls inside a running check counts, but never starts another.
    const bool due = Compteur >= nextCheckAfterSeconds();
    const bool early = !due && eventsMayBringCheck() && events_.checkDue(bootNow());
    if (!checkRunning() && (due || early)) {
        earlyRetryTaken_ = early && backOff_.retrying();
        Compteur = 0;
        planTicks();
        runCheck(CheckFrom::Tick, [this] { finishTick(); });
        return;
    }
    finishTick();
    runDeferred();
}

void FormConsole::finishTick() {
    if (FlagAlarme == 1 && controls.LabelIpBackColor == kColourButtonFace) {
        controls.LabelIpBackColor = kColourRed;
        TrayIcon.hIcon = kIconAlarm;
        sendTray(NIM_MODIFY);
        if (window().consoleVisible()) {
            window().focusConsole();
        }
    } else {
        controls.LabelIpBackColor = kColourButtonFace;
        TrayIcon.hIcon = failing_ ? kIconFailed : kIconOn;
        sendTray(NIM_MODIFY);
    }
    draw();
}

void FormConsole::LabelIp_Click() {
    FlagAlarme = 0;
}
void FormConsole::LabelLast_Click() {
    FlagAlarme = 0;
}
void FormConsole::Frame3_Click() {
    FlagAlarme = 0;
}

void FormConsole::ActiverAuto() {
    controls.MenuAutostartChecked = true;
    controls.CommandStartEnabled = false;
    if (!checkingOn()) {
        CommandStart_Click();
    }
    draw();
}

void FormConsole::DesactiverAuto() {
    controls.MenuAutostartChecked = false;
    controls.CommandStartEnabled = true;
    draw();
}

void FormConsole::draw() {
    // What is drawn may change what the ticks show, and whatever changed the
    // state may have moved the next check.
    planTicks();
    fillTargetLines();
    window().refreshConsole(controls);
}

LogView FormConsole::logView() const {
    return LogView{SauverLog.yes(), LogDirect};
}

void FormConsole::sendTray(std::uint32_t message) {
    if (ports_.tray != nullptr) {
        ports_.tray->Shell_NotifyIcon(message, TrayIcon);
    }
}

// ---------------------------------------------------------------------------
// Menus and window events

void FormConsole::timing_Click(int index) {
    whenIdle([this, index] {
        controls.Timing2Checked = index == 2;
        controls.Timing10Checked = index == 10;
        controls.Timing60Checked = index == 60;
        TTimer = IntervalText(index);
        settings.connection.intervalMinutes = index;  // the same choice, as a number
        SauverConfig();
        draw();
    });
}

void FormConsole::MenuAutostart_Click() {
    whenIdle([this] {
        if (controls.MenuAutostartChecked) {
            DesactiverAuto();
        } else {
            ActiverAuto();
        }
        StartAuto = YesNo::Of(controls.MenuAutostartChecked);
        SauverConfig();
        draw();
    });
}

void FormConsole::MenuSaveLog_Click() {
    if (controls.MenuSaveLogChecked) {
        controls.MenuSaveLogChecked = false;
        SauverLog = YesNo::Of(false);
    } else {
        controls.MenuSaveLogChecked = true;
        SauverLog = YesNo::Of(true);
    }
    SauverConfig();
    ports_.windows->logInitText(logView());
    draw();
}

void FormConsole::MenuStartAtLogin_Click() {
    const bool wanted = !controls.MenuStartAtLoginChecked;
    const std::string program =
        JoinPath(where_.programDirectory.empty() ? where_.directory : where_.programDirectory,
                 where_.baseName);
    std::string cause;
    const bool done = wanted ? WriteAutostartEntry(userConfigHome, program, &cause)
                             : RemoveAutostartEntry(userConfigHome, &cause);
    if (done) {
        controls.MenuStartAtLoginChecked = wanted;
    } else {
        WarnOnce("autostart: " + cause, TrArgs("Start at login: %1", {cause}));
    }
    draw();
}

void FormConsole::menuLog_Click() {
    ports_.windows->showLog(logView());
}
void FormConsole::Menuhelp_Click() {
    ports_.windows->showHelp();
}
void FormConsole::menuabout_Click() {
    ports_.windows->showAbout();
}
void FormConsole::mpopLog_Click() {
    ports_.windows->toggleLog(logView());
}
void FormConsole::mpopabout_Click() {
    ports_.windows->toggleAbout();
}

void FormConsole::mPopRestore_Click() {
    window().setConsoleNormal();
    window().bringConsoleToFront();
    window().showConsole();
    draw();
}

void FormConsole::mpopcache_Click() {
    window().hideConsole();
    planTicks();
}

void FormConsole::Form_Resize(int windowState) {
    // Without a tray, a hidden console could never come back.
    if (windowState == 1 && trayAvailable) {
        window().hideConsole();
        planTicks();
    }
}

void FormConsole::Form_MouseMove(int, int, float x, float) {
    switch (DecodeMouseMessage(x, 1, window().twipsPerPixelX())) {
        case WM_LBUTTONUP:
            window().setConsoleNormal();
            window().bringConsoleToFront();
            if (window().consoleVisible()) {
                window().hideConsole();
            } else {
                window().showConsole();
            }
            break;
        case WM_LBUTTONDBLCLK:
            window().setConsoleNormal();
            window().bringConsoleToFront();
            window().showConsole();
            break;
        case WM_RBUTTONUP:
            window().bringConsoleToFront();
            window().showPopupMenu();
            break;
        default:
            break;
    }
    draw();
}

void FormConsole::windowMoved(float left, float top) {
    controls.Left = left;
    controls.Top = top;
}

// ---------------------------------------------------------------------------
// Added around the window's own commands

UploadRequest FormConsole::uploadRequest() const {
    return ftpRequest(four_);
}

UploadRequest FormConsole::ftpRequest(const FamilyRecord& part) const {
    return FtpUploadRequest(LoginRequest(settings.connection, where_, keyringUnlock),
                            publicationOf(part));
}

void FormConsole::reportCause(const std::string& what, const std::string& cause) const {
    if (!cause.empty()) {
        // Once per English cause; said in the program's language.
        WarnOnce(std::string("cause: ") + cause, TrArgs("%1: %2", {what, TrCause(cause)}));
    }
}

void FormConsole::checkNow() {
    if (unloaded_ || checkRunning()) {
        return;
    }
    if (!checkingOn()) {
        CommandStart_Click();
        return;
    }
    restartCount();
    runCheck(CheckFrom::Tick, [this] { finishTick(); });
}

void FormConsole::useConnectionSettings(const ConnectionSettings& chosen) {
    UrlIP = chosen.checkPageUrl;
    const bool wasBoth = bothFamilies();
    settings.connection = chosen;
    if (chosen.passwordInKeyring()) {
        Password.clear();  // the keyring's is the one in use
    }
    if (bothFamilies() != wasBoth) {
        // The IPv6 part comes or goes between two checks.
        whenIdle([this] {
            if (bothFamilies()) {
                loadSixPart();
            } else {
                six_.label.clear();
                six_.failureCause.clear();
                for (TargetState& state : six_.publication.targets) {
                    state.failureCause.clear();
                    state.notice.clear();
                }
            }
            draw();
        });
    }
    if (RoundHalfEven(LeadingNumber(TTimer)) != chosen.intervalMinutes) {
        timing_Click(chosen.intervalMinutes);
    }
}
