// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StateFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/FormConsole.h"
#include "base/FileIO.h"
#include "net/TransferCause.h"

namespace {

// Keeps a running mode's record and turns it into key=value text and back. StateRecorder sits at
// the head of the console's observers: each finding of a check updates its RunState first and then
// goes on to the next observer. checkEnded closes the check, writes the file and only then tells
// the others. attach has to come before any writing, since it supplies the console and the path,
// and it reads the previous run's file before replacing it.
constexpr std::size_t kStateFileMax = 64 * 1024;
constexpr std::size_t kCauseBytes = 1000;

const char* YesWord(bool yes) {
    return yes ? "yes" : "no";
}

// A value on one line, whatever it holds.
std::string Value(std::string_view text) {
    return EscapeVisible(text, kCauseBytes);
}

// Strips line ends and spaces from the end only, so an address file ending in "\r\n" compares as
// the bare address. Text made of nothing else becomes empty, which attach treats as no address.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The keys carry the family and then the target, as in "ipv4.ftp.pending=yes"; only the fetched
// address has no target, as in "ipv4.address". TakeFamily must know the same names, or a value is
// lost when the file is read back.
void PutFamily(std::string& out, const char* name, const FamilyState& family) {
    const std::string prefix = std::string(name) + ".";
    out += prefix + "address=" + Value(family.fetched) + "\n";
    out += prefix + kFtpTarget + ".published=" + Value(family.published) + "\n";
    out += prefix + kFtpTarget + ".published_at=" + UtcTime(family.publishedAt) + "\n";
    out += prefix + kFtpTarget + ".pending=" + YesWord(family.pending) + "\n";
}

// The key comes without its family: "ipv6.ftp.pending" arrives here as "ftp.pending". An unknown
// key changes nothing and gives false, which ParseState ignores.
bool TakeFamily(FamilyState& family, std::string_view key, const std::string& value) {
    const std::string ftp = std::string(kFtpTarget) + ".";
    if (key == "address") {
        family.fetched = value;
    } else if (key == ftp + "published") {
        family.published = value;
    } else if (key == ftp + "published_at") {
        family.publishedAt = ParseUtcTime(value);
    } else if (key == ftp + "pending") {
        // Only the exact word "yes" is true; an empty or different value reads as false.
        family.pending = value == "yes";
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string StatePath(const ProgramLocation& where) {
    return where.file(where.baseName + ".state");
}

std::string UtcTime(std::time_t when) {
    // Zero stands for "no such time" and is written as an empty value. ParseUtcTime fails on empty
    // text and gives 0 again, so the mark survives a round trip.
    if (when == 0) {
        return {};
    }
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::time_t ParseUtcTime(std::string_view text) {
    std::tm utc{};
    // strptime needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    const char* end = ::strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    // A null end means the text did not match; a character left over after the "Z" is refused too.
    if (end == nullptr || *end != '\0') {
        return 0;
    }
    // timegm takes the fields as UTC. mktime would read them in the local zone and shift each time
    // by its offset.
    return ::timegm(&utc);
}

// A dotted IPv4 address has no colon, so one colon is enough to tell the families apart. The
// address is not validated, and empty text counts as IPv4.
bool IsIpv6Form(std::string_view address) {
    return address.find(':') != std::string_view::npos;
}

std::string FormatState(const RunState& s) {
    std::string out =
        "# Quorvel's state, rewritten after each check (quorvel --status reads it).\n"
        "# key=value, times in UTC; see the read-me for the keys.\n";
    out += "format=" + std::to_string(s.format) + "\n";
    out += "mode=" + s.mode + "\n";
    out += "pid=" + std::to_string(s.pid) + "\n";
    out += "started=" + UtcTime(s.started) + "\n";
    out += std::string("checking=") + YesWord(s.checking) + "\n";
    out += "last_check=" + UtcTime(s.lastCheck) + "\n";
    out += "last_result=" + s.lastResult + "\n";
    out += "last_cause=" + Value(s.lastCause) + "\n";
    PutFamily(out, "ipv4", s.ipv4);
    PutFamily(out, "ipv6", s.ipv6);
    out += std::string("target.") + kFtpTarget + ".server=" + Value(s.ftpServer) + "\n";
    out += std::string("target.") + kFtpTarget + ".directory=" + Value(s.ftpDirectory) + "\n";
    out += "next_check=" + UtcTime(s.nextCheck) + "\n";
    return out;
}

// Reads line by line into a RunState that starts with its defaults, so a missing key keeps its
// default and a repeated key takes the last value. Comments, empty lines and lines without '=' are
// passed over.
std::optional<RunState> ParseState(std::string_view text) {
    RunState s;
    bool formatSeen = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline has to empty text explicitly: npos + 1 wraps to 0, and
        // substr(0) would hand back the same line for ever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The first '=' divides the line, so a value may hold more of them: "last_cause=a=b" gives
        // the value "a=b".
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (key == "format") {
            formatSeen = true;
            s.format = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        } else if (key == "mode") {
            s.mode = value;
        } else if (key == "pid") {
            s.pid = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "started") {
            s.started = ParseUtcTime(value);
        } else if (key == "checking") {
            s.checking = value == "yes";
        } else if (key == "last_check") {
            s.lastCheck = ParseUtcTime(value);
        } else if (key == "last_result") {
            s.lastResult = value;
        } else if (key == "last_cause") {
            // rfind with position 0 tests only the start of the key; the 5 below is the length of
            // "ipv4." and "ipv6.".
            s.lastCause = value;
        } else if (key.rfind("ipv4.", 0) == 0) {
            TakeFamily(s.ipv4, key.substr(5), value);
        } else if (key.rfind("ipv6.", 0) == 0) {
            TakeFamily(s.ipv6, key.substr(5), value);
        } else if (key == std::string("target.") + kFtpTarget + ".server") {
            s.ftpServer = value;
        } else if (key == std::string("target.") + kFtpTarget + ".directory") {
            s.ftpDirectory = value;
        } else if (key == "next_check") {
            s.nextCheck = ParseUtcTime(value);
        }
    }
    // The format line is what marks the text as a state. Its number is stored but not checked
    // here.
    if (!formatSeen) {
        return std::nullopt;
    }
    return s;
}

// An unreadable file and one without a format line both give nothing, so callers see one case: no
// known state.
std::optional<RunState> ReadStateFile(const std::string& path) {
    const std::optional<std::string> bytes = ReadRegularFile(path, kStateFileMax);
    if (!bytes) {
        return std::nullopt;
    }
    return ParseState(*bytes);
}

bool WriteStateFile(const std::string& path, const RunState& state) {
    return WriteFileAtomically(path, FormatState(state), NewFileMode::OwnerOnly);
}

// ---------------------------------------------------------------------------

StateRecorder::StateRecorder(std::string mode) {
    // The pid and start time are this process's own. ReportStatus compares the pid with the lock's
    // holder to tell a live state from one left behind.
    state_.mode = std::move(mode);
    state_.pid = static_cast<long>(::getpid());
    state_.started = std::time(nullptr);
}

void StateRecorder::attach(FormConsole& console) {
    console_ = &console;
    path_ = StatePath(console.location());
    RemoveStaleTempFiles(path_);
    // What the server holds outlives a run: the last run's record, else the
    // address files when no upload of theirs is owed.
    if (const std::optional<RunState> last = ReadStateFile(path_)) {
        // Only the publications are carried over. Results, causes and times of checks belong to
        // the run that made them.
        for (bool six : {false, true}) {
            state_.family(six).published = last->family(six).published;
            state_.family(six).publishedAt = last->family(six).publishedAt;
        }
    }
    const ProgramLocation& where = console.location();
    const struct {
        std::string address;
        std::string pending;
        bool sixFile;
    } files[] = {{where.addressPath(), where.pendingPath(), false},
                 {where.file("IP_Actu6.php"), where.file("IP_Actu6.pending"), true}};
    for (const auto& file : files) {
        const std::optional<std::string> bytes = ReadFileHead(file.address, 256);
        if (!bytes) {
            continue;
        }
        const std::string address = Trimmed(*bytes);
        // The first file may hold an address of either family, so its content decides; the second
        // is always IPv6's.
        const bool six = file.sixFile || IsIpv6Form(address);
        FamilyState& family = state_.family(six);
        // The marker file's presence alone says that an upload is owed.
        family.pending = IsRegularFile(file.pending);
        // The address file is only a fallback. It counts as published when no record exists and no
        // upload is owed; publishedAt then stays as it was, 0 when unknown.
        if (family.published.empty() && !family.pending && !address.empty()) {
            family.published = address;
        }
    }
    console.setObserverHead(this);
    write();
}

bool StateRecorder::familyOf(const std::string& address) const {
    // While a check runs in two parts, the current part names the family; otherwise the address's
    // form does.
    return bothParts_ ? ipv6Part_ : IsIpv6Form(address);
}

void StateRecorder::fail(const char* result, const std::string& cause) {
    if (failed_) {
        return;  // the first failure of a check says why it failed
    }
    failed_ = true;
    state_.lastResult = result;
    // In a two-part check the cause says which part failed, as in "IPv6: the upload failed".
    state_.lastCause = bothParts_ ? std::string(ipv6Part_ ? "IPv6: " : "IPv4: ") + cause : cause;
}

void StateRecorder::fetchFailed(const std::string& cause) {
    // Without parts there is no address to tell the family by, so the fetched addresses stay as
    // they are.
    if (bothParts_) {
        state_.family(ipv6Part_).fetched.clear();
    }
    fail("fetch-failed", cause.empty() ? "the check page gave no address" : cause);
    if (next_ != nullptr) {
        next_->fetchFailed(cause);
    }
}

void StateRecorder::addressConfirmed(const std::string& address) {
    FamilyState& family = state_.family(familyOf(address));
    family.fetched = address;
    // A confirmed address with nothing recorded and nothing owed is taken as what the server
    // holds. No publication time is set, because none was seen.
    if (family.published.empty() && !family.pending) {
        family.published = address;
    }
    if (next_ != nullptr) {
        next_->addressConfirmed(address);
    }
}

void StateRecorder::addressPublished(const std::string& address) {
    const bool six = familyOf(address);
    FamilyState& family = state_.family(six);
    // Built before family.published is overwritten, since it must carry the old address to
    // onPublished.
    Publication publication{family.published, address, six, kFtpTarget};
    family.fetched = address;
    family.published = address;
    family.publishedAt = std::time(nullptr);
    family.pending = false;
    if (next_ != nullptr) {
        next_->addressPublished(address);
    }
    if (onPublished) {
        onPublished(publication);
    }
}

void StateRecorder::uploadFailed(const std::string& address, const std::string& cause) {
    FamilyState& family = state_.family(familyOf(address));
    // published is left alone: after a failed upload the record still names the address last known
    // on the server, while fetched holds the one that is owed.
    family.fetched = address;
    family.pending = true;
    fail("upload-failed", cause.empty() ? "the upload failed" : cause);
    if (next_ != nullptr) {
        next_->uploadFailed(address, cause);
    }
}

void StateRecorder::partStarted(bool ipv6Part) {
    // Stays set until checkEnded, so findings that follow are filed under this part.
    bothParts_ = true;
    ipv6Part_ = ipv6Part;
    if (next_ != nullptr) {
        next_->partStarted(ipv6Part);
    }
}

void StateRecorder::targetStarted(const std::string& target) {
    if (next_ != nullptr) {
        next_->targetStarted(target);
    }
}

void StateRecorder::checkEnded() {
    state_.lastCheck = std::time(nullptr);
    // A single failure in either part keeps the check from being "ok", even if the other part
    // succeeded.
    if (!failed_) {
        state_.lastResult = "ok";
        state_.lastCause.clear();
    }
    // Both flags are cleared for the next check; a leftover failed_ would hide its first failure
    // and prevent an "ok".
    failed_ = false;
    bothParts_ = false;
    // Written before the observers and onRecorded are called, so they find the file up to date and
    // the state with its new nextCheck.
    write();
    if (next_ != nullptr) {
        next_->checkEnded();
    }
    if (onRecorded) {
        onRecorded(state_);
    }
}

void StateRecorder::write() {
    // Before attach there is neither a console to ask nor a path to write to.
    if (console_ == nullptr) {
        return;
    }
    const FormConsole& console = *console_;
    state_.checking = console.checkingOn();
    state_.ftpServer = console.settings.connection.ftpHost;
    state_.ftpDirectory = console.settings.connection.ftpDirectory;
    state_.nextCheck = 0;
    // The time left is the interval less the seconds already counted: 300 - 45 plans the check 255
    // seconds from now. An overrun counter is held at 0, which means now. With checking off, or in
    // a one-shot run, nextCheck stays 0.
    if (console.checkingOn() && state_.mode != "once") {
        const double left =
            std::max(0.0, console.nextCheckAfterSeconds() - static_cast<double>(console.Compteur));
        state_.nextCheck = std::time(nullptr) + static_cast<std::time_t>(left);
    }
    // A failed write is only warned of; the run itself goes on.
    if (!WriteStateFile(path_, state_)) {
        WarnOnce("state-write", "cannot write the state file " + path_ + "; " +
                                    WriteFailureAdvice(path_) +
                                    " quorvel --status cannot tell how this run stands");
    }
}
