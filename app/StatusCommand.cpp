// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StatusCommand.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/ServiceModes.h"
#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "config/DataPlace.h"
#include "config/InstanceLock.h"
#include "net/TransferCause.h"

namespace {

// Answers whether the program runs from a directory and how its checks stand. RunStatus finds the
// directory, and ReportStatus joins three sources there: the lock file for whether a process is
// alive, the state file for what it last recorded, and the settings for whether they can be used.
// The lock decides what counts as running, because a state file outlives its process.
// ServiceStatusLine condenses the same state into one line and needs neither lock nor settings.
constexpr std::size_t kShortCause = 120;

// Nothing means that /proc/locks could not be opened, 0 that no process holds the file, and -1
// that it is held but the table gives no usable pid. HolderOf relies on the difference between
// nothing and 0.
std::optional<pid_t> HolderInProcLocks(const struct stat& lock) {
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF"; a waiter's line has "->".
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos) {
            continue;
        }
        std::istringstream words(line);
        std::string number, kind, advisory, access, where;
        long pid = 0;
        // Only flock locks count; other kinds on the same file are passed over, as are lines with
        // too few fields.
        if (!(words >> number >> kind >> advisory >> access >> pid >> where) || kind != "FLOCK") {
            continue;
        }
        // "MAJOR:MINOR:INODE", the device's numbers in hex.
        char* end = nullptr;
        // For "fd:01:1234" the steps give major 253, minor 1 and inode 1234: the device numbers
        // are hexadecimal, the inode decimal. Each strtoul must stop exactly at the separator, or
        // the line is skipped.
        const unsigned long major = std::strtoul(where.c_str(), &end, 16);
        if (*end != ':') {
            continue;
        }
        const unsigned long minor = std::strtoul(end + 1, &end, 16);
        if (*end != ':') {
            continue;
        }
        const unsigned long long inode = std::strtoull(end + 1, &end, 10);
        if (*end != '\0') {
            continue;
        }
        // An inode number is unique only within its filesystem, so the device must match as well.
        if (inode == lock.st_ino && major == ::major(lock.st_dev) &&
            minor == ::minor(lock.st_dev)) {
            return static_cast<pid_t>(pid > 0 ? pid : -1);
        }
    }
    return 0;
}

pid_t HolderOf(const std::string& path) {
    // Opened without O_CREAT, so asking never makes a lock file. O_NONBLOCK keeps a FIFO of that
    // name from hanging the open, and O_NOFOLLOW refuses a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return 0;  // never made: no run ever locked it
    }
    struct stat info {};
    pid_t holder = 0;
    if (::fstat(fd, &info) == 0) {
        // The test is whether the table could be read, so a 0 from it is a full answer. Only
        // without the table is the lock itself tried: a shared, non-blocking request fails while
        // another process holds it exclusively.
        if (std::optional<pid_t> seen = HolderInProcLocks(info)) {
            holder = *seen;
        } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            holder = -1;  // taken; by whom is not known
        }
    }
    ::close(fd);  // drops the probe's lock, if it got one, at once
    return holder;
}

// Shown in the reader's local zone, though the state file keeps UTC.
std::string LocalTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string ModeWords(const std::string& mode) {
    if (mode == "headless") {
        return Tr("the service (--headless)");
    }
    if (mode == "once") {
        return Tr("a one-shot check (--once)");
    }
    if (mode == "desktop") {
        return Tr("the desktop program");
    }
    // An unknown mode comes straight from the file, so it is escaped and limited before it is
    // printed.
    return mode.empty() ? Tr("an unknown mode") : EscapeVisible(mode, 40);
}

// In English for systemd's status line (said to the system, as the journal's
// lines are); in the program's language for --status.
std::string ResultWords(const RunState& s, bool inLanguage = false) {
    if (s.lastResult == "ok") {
        return inLanguage ? Tr("fine") : "fine";
    }
    if (inLanguage) {
        // A result other than the two known failures gets the general word "failed", so a state
        // with an unfamiliar value still yields a sentence.
        const std::string what = s.lastResult == "fetch-failed"    ? Tr("the check page failed")
                                 : s.lastResult == "upload-failed" ? Tr("the upload failed")
                                                                   : Tr("failed");
        return s.lastCause.empty() ? what : TrArgs("%1: %2", {what, TrCause(s.lastCause)});
    }
    const char* what = s.lastResult == "fetch-failed"    ? "the check page failed"
                       : s.lastResult == "upload-failed" ? "the upload failed"
                                                         : "failed";
    return std::string(what) + (s.lastCause.empty() ? "" : ": " + s.lastCause);
}

void SayPublished(const RunState& s, TextOut out) {
    bool any = false;
    for (bool six : {false, true}) {
        const FamilyState& f = s.family(six);
        // A family with nothing published and nothing owed gets no line, so a host with IPv4 alone
        // sees no empty IPv6 entry.
        if (f.published.empty() && !f.pending) {
            continue;
        }
        any = true;
        out << TrArgs("%1: ", {six ? "IPv6" : "IPv4"});
        if (!f.published.empty()) {
            out << TrArgs("%1 published to the FTP server", {f.published});
            // The server and directory are those last written to the state, not ones stored with
            // each publication. An empty directory is shown as "/".
            if (!s.ftpServer.empty()) {
                out << " " << s.ftpServer << " (" << (s.ftpDirectory.empty() ? "/" : s.ftpDirectory)
                    << ")";
            }
            if (f.publishedAt != 0) {
                out << TrArgs(" at %1", {LocalTime(f.publishedAt)});
            }
        } else {
            out << Tr("nothing published yet");
        }
        // Can follow either wording above: an older address may still be published while a newer
        // one waits. When no address has been fetched in that run, the address file is named
        // instead.
        if (f.pending) {
            out << TrArgs("; an upload of %1 is pending",
                          {f.fetched.empty() ? Tr("the address file") : f.fetched});
        }
        out << "\n";
    }
    if (!any) {
        out << Tr("Published: nothing yet") << "\n";
    }
}

}  // namespace

pid_t LockHolder(const std::string& directory) {
    // The lock in the directory itself is asked first. Any non-zero answer ends the search,
    // including -1, since a holder without a known pid is still a holder.
    if (pid_t holder = HolderOf(JoinPath(directory, InstanceLock::kFileName)); holder != 0) {
        return holder;
    }
    const std::string stem = RuntimeStem(directory);
    // An empty stem means there is no second place to look, and so no holder.
    return stem.empty() ? 0 : HolderOf(stem + ".lock");
}

// Hours and minutes only, to keep the service's line short; LocalTime adds the date.
std::string ClockTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::string ServiceStatusLine(const RunState& s) {
    std::string line;
    if (s.lastResult == "ok") {
        // The family published last speaks.
        const FamilyState& f = s.ipv6.publishedAt > s.ipv4.publishedAt ||
                                       (s.ipv4.published.empty() && !s.ipv6.published.empty())
                                   ? s.ipv6
                                   : s.ipv4;
        // On equal times, such as two zeros, IPv4 is chosen unless it has no published address and
        // IPv6 has one.
        if (f.published.empty()) {
            line = "checked " + ClockTime(s.lastCheck);
        } else if (f.publishedAt != 0) {
            line = f.published + " published " + ClockTime(f.publishedAt);
        } else {
            // The address is known but its publication time is not, as when it came from an
            // address file or a confirmation; the line then gives the time of the check.
            line = f.published + " unchanged, checked " + ClockTime(s.lastCheck);
        }
    } else {
        std::string cause = s.lastCause.empty() ? ResultWords(s) : s.lastCause;
        // Counted in bytes: a cause of 200 becomes its first 120 and "...", 123 in all.
        if (cause.size() > kShortCause) {
            cause = cause.substr(0, kShortCause) + "...";
        }
        line = "check failed " + ClockTime(s.lastCheck) + ": " + cause;
    }
    if (s.nextCheck != 0) {
        line += "; next check " + ClockTime(s.nextCheck);
    }
    return line;
}

int ReportStatus(const ProgramLocation& where, TextOut out) {
    const pid_t holder = LockHolder(where.directory);
    const std::optional<RunState> state = ReadStateFile(StatePath(where));
    // A state written by the process that holds the lock is the running one's.
    const bool current = state && holder != 0 && (holder < 0 || state->pid == holder);
    // With a known holder the pids must agree: a state from process 4242 is not current when 5000
    // holds the lock. With holder -1 there is nothing to compare, so the state found is taken as
    // the running one's.
    int status = kStatusNothingRuns;
    if (holder != 0) {
        if (current) {
            out << TrArgs("Quorvel runs from %1 as %2, process %3, since %4.",
                          {where.directory, ModeWords(state->mode), std::to_string(state->pid),
                           LocalTime(state->started)})
                << "\n";
        } else if (holder > 0) {
            out << TrArgs("Quorvel runs from %1, process %2; it has written no state yet.",
                          {where.directory, std::to_string(holder)})
                << "\n";
        } else {
            out << TrArgs("Quorvel runs from %1; it has written no state yet.", {where.directory})
                << "\n";
        }
        // "none" means that no check has ended, which is not a failure. A state that is not
        // current says nothing about the running process, so that counts as fine too.
        status = current && state->lastResult != "ok" && state->lastResult != "none"
                     ? kStatusRunsFailing
                     : kStatusRunsFine;
    } else {
        out << TrArgs("Quorvel does not run from %1.", {where.directory}) << "\n";
        if (state) {
            out << TrArgs("Its last run was %1, process %2, started %3; as it last stood:",
                          {ModeWords(state->mode), std::to_string(state->pid),
                           LocalTime(state->started)})
                << "\n";
        } else {
            out << Tr("No run has left its state here yet.") << "\n";
        }
    }
    if (state) {
        SayPublished(*state, out);
        if (state->lastCheck == 0) {
            out << Tr("Last check: none has ended yet.") << "\n";
        } else {
            std::string result = ResultWords(*state, true);
            // A cause may bring its own full stop; one is added only where it is missing.
            if (result.back() != '.') {
                result += '.';
            }
            out << TrArgs("Last check: %1, %2", {LocalTime(state->lastCheck), result}) << "\n";
        }
        // A planned time means something only while its process lives, so an old state's nextCheck
        // is not shown. A one-shot run plans none, and gets no hint about Start.
        if (current) {
            if (state->nextCheck != 0) {
                out << TrArgs("Next check: %1.", {LocalTime(state->nextCheck)}) << "\n";
            } else if (state->mode != "once") {
                out << Tr("Next check: none; checking is off (Start begins it).") << "\n";
            }
        }
    }
    // Judged last, so the report above is printed in any case, but unusable settings replace the
    // exit status whether or not a process runs.
    const SettingsJudgement judged = JudgeSettings(where);
    if (!judged.usable()) {
        out << TrArgs("Settings unusable: %1", {judged.cause()}) << "\n";
        return kStatusSettingsUnusable;
    }
    return status;
}

int RunStatus(TextOut out) {
    ProgramLocation where = LocateRunningProgram();
    const DataPlace place =
        ChooseDataPlace(ProbeDataPlace(where.directory, where.baseName + ".cfg"));
    struct stat info {};
    // An existing per-user directory becomes the place of the files, with the program's own
    // directory kept as the third value. The new location is built in full before it is assigned,
    // so where.directory there is still the old one. If stat fails, only the directory changes,
    // and the report finds no run in it. For other kinds of place, where stays as located.
    if (place.kind == DataPlaceKind::UserConfig && ::stat(place.directory.c_str(), &info) == 0) {
        where = ProgramLocation{place.directory, where.baseName, where.directory};
    } else if (place.kind == DataPlaceKind::UserConfig) {
        where.directory = place.directory;  // not made yet: nothing ran there
    }
    return ReportStatus(where, out);
}
