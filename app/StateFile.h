// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/ProgramPaths.h"
#include "ports/CheckObserver.h"

class FormConsole;

// The state file, "<base>.state" beside the settings: how the running mode
// stands, rewritten (atomically, owner-only) after each check, for
// `quorvel --status` and for scripts. Plain text, one "key=value" per line,
// '#' lines are comments, unknown keys are skipped; times are UTC in
// ISO 8601 ("2026-01-05T11:03:00Z"). It holds no secret: no login, no
// password, no key.

// The state's target names; today the one target is the FTP upload.
inline constexpr const char* kFtpTarget = "ftp";

// What one family's address stands at.
struct FamilyState {
    std::string fetched;          // the address the check page gave last ("" none yet)
    std::string published;        // the address the server holds as far as is known
    std::time_t publishedAt = 0;  // when this program published it (0: unknown)
    bool pending = false;         // an upload is owed to the server
    bool operator==(const FamilyState&) const = default;
};

struct RunState {
    int format = 1;
    std::string mode;  // "desktop", "headless" or "once"
    long pid = 0;
    std::time_t started = 0;
    bool checking = false;            // checks run on the interval
    std::time_t lastCheck = 0;        // 0: no check has ended yet
    std::string lastResult = "none";  // "ok", "fetch-failed", "upload-failed", "none"
    std::string lastCause;            // one line, "" when ok
    FamilyState ipv4;
    FamilyState ipv6;
    std::string ftpServer;      // [FTP] Domain Name
    std::string ftpDirectory;   // [FTP] FTP directory
    std::time_t nextCheck = 0;  // 0: none planned
    bool operator==(const RunState&) const = default;

    FamilyState& family(bool ipv6Family) { return ipv6Family ? ipv6 : ipv4; }
    const FamilyState& family(bool ipv6Family) const { return ipv6Family ? ipv6 : ipv4; }
};

std::string StatePath(const ProgramLocation& where);  // "<base>.state"

std::string FormatState(const RunState& state);
// Nothing when text holds no format line.
std::optional<RunState> ParseState(std::string_view text);
std::optional<RunState> ReadStateFile(const std::string& path);
bool WriteStateFile(const std::string& path, const RunState& state);

// "2026-01-05T11:03:00Z"; 0 gives "".
std::string UtcTime(std::time_t when);
// The other way; 0 when text is no such time.
std::time_t ParseUtcTime(std::string_view text);

// True for an address of IPv6's form.
bool IsIpv6Form(std::string_view address);

// One publication, as the program to run on a change is told it.
struct Publication {
    std::string oldAddress;  // "" when none was known
    std::string newAddress;
    bool ipv6 = false;
    std::string targets;  // "ftp"
};

// Keeps the state of a running mode: told first what each check finds (it
// passes everything on to the observer behind it), it writes the state file
// at the start and after each check.
class StateRecorder : public ObserverHead {
  public:
    explicit StateRecorder(std::string mode);
    // Heads console's observers; the old state file's publications (else the
    // address files) are what the server holds. Writes the first state.
    void attach(FormConsole& console);

    void passOnTo(CheckObserver* next) override { next_ = next; }
    void fetchFailed(const std::string& cause) override;
    void addressConfirmed(const std::string& address) override;
    void addressPublished(const std::string& address) override;
    void uploadFailed(const std::string& address, const std::string& cause) override;
    void partStarted(bool ipv6Part) override;
    void targetStarted(const std::string& target) override;
    void checkEnded() override;

    const RunState& state() const { return state_; }
    const std::string& path() const { return path_; }
    // Rewrites the state file from the console's state now.
    void write();

    // After each check, with the state as written.
    std::function<void(const RunState&)> onRecorded;
    // After each successful publication.
    std::function<void(const Publication&)> onPublished;

  private:
    bool familyOf(const std::string& address) const;
    void fail(const char* result, const std::string& cause);
    FormConsole* console_ = nullptr;
    CheckObserver* next_ = nullptr;
    RunState state_;
    std::string path_;
    bool bothParts_ = false;
    bool ipv6Part_ = false;
    bool failed_ = false;
};
