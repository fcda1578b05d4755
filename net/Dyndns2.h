// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Keyring.h"
#include "net/NetLimits.h"
#include "ports/TransferTypes.h"

// The dyndns2 update of a DNS provider: one HTTPS GET of
// <Server>/nic/update?hostname=<names>&myip=<address> with HTTP Basic
// authentication, answered by one reply line per name.

// The most names one request carries: providers refuse more (numhost).
inline constexpr std::size_t kDyndns2MaxNames = 20;
// Providers drop a host that is never updated: one that is up to date is
// still sent again after this long.
inline constexpr std::int64_t kDyndns2RefreshSeconds = 28LL * 24 * 3600;
// A retry-later outcome waits at least this long, doubling after each one in a
// row up to kDyndns2LongestRetrySeconds. Providers block clients that retry
// sooner.
inline constexpr std::int64_t kDyndns2FirstRetrySeconds = 10 * 60;
inline constexpr std::int64_t kDyndns2LongestRetrySeconds = 60 * 60;

// The seconds to wait after failuresInRow retry-later outcomes in a row (1 for
// the first): 10, 20, 40, then 60 minutes.
std::int64_t Dyndns2RetryDelaySeconds(int failuresInRow);

// [Dyndns2] as one update asks it, for one address family.
struct Dyndns2Request {
    // Server: the provider's base URL, https:// only ("https://dyn.example").
    std::string server;
    // Hostname: one name, or up to 20 separated by commas, as written.
    std::string hostnames;
    std::string login;
    // Password; empty when passwordInKeyring.
    std::string password;
    // Keyring=Vrai: the password is looked up in the desktop's keyring for
    // server and login on the transfer's own thread, right before the request.
    bool passwordInKeyring = false;
    KeyringUnlock keyringUnlock = KeyringUnlock::Never;
    // CA file: a PEM certificate trusted instead of the system's CA store (a
    // server whose certificate is self-signed); empty: the system's store.
    std::string caFile;
    // The address to publish (the one the address file gets): IPv4 sets the
    // A record, IPv6 the AAAA record.
    std::string address;
    // The family of address: V4 or V6.
    IpFamily family = IpFamily::V4;
};

// What one reply line says of one name.
enum class Dyndns2Code {
    Good,      // updated
    NoChange,  // nochg: the server held the address already
    BadAuth,
    NotDonator,  // !donator
    NotFqdn,
    NoHost,
    NumHost,
    BadAgent,
    Abuse,
    DnsError,     // dnserr
    ServerError,  // 911
    Unknown,      // a line that is none of the above
    Missing,      // no line for this name
};

// How an update ended, for the whole target.
enum class Dyndns2Verdict {
    Done,        // every name is good or nochg
    Fatal,       // no further request until the target's settings change
    RetryLater,  // again no sooner than Dyndns2RetryDelaySeconds
};

struct Dyndns2NameResult {
    std::string name;
    Dyndns2Code code = Dyndns2Code::Missing;
    // The reply line, made visible (net/TransferCause.h); empty when missing.
    std::string line;
};

struct Dyndns2Outcome {
    Dyndns2Verdict verdict = Dyndns2Verdict::RetryLater;
    // When not Done: one line that says what failed and what to change.
    std::string cause;
    // One per name, in request order, when the server answered with lines.
    std::vector<Dyndns2NameResult> names;
    bool done() const { return verdict == Dyndns2Verdict::Done; }
};

// The code of one reply line ("good 203.0.113.7", "nochg", "badauth", ...):
// its first word, letter case ignored.
Dyndns2Code ReadDyndns2Code(std::string_view line);

// The reply's word for code ("good", "!donator", "911"); "" for Unknown and
// Missing.
const char* Dyndns2CodeWord(Dyndns2Code code);

// Whether code stops every further request of the target until its settings
// change.
bool IsFatalDyndns2Code(Dyndns2Code code);

// The names of a Hostname setting, blanks around each one set aside; empty
// with the cause in problem when one is not a host name, or there are none or
// more than kDyndns2MaxNames.
std::vector<std::string> Dyndns2Names(const std::string& hostnames, std::string& problem);

// The outcome of the answer to a request for names: the HTTP status and the
// body (at most a few KiB). Pure, so that a table can test it. Each of
// secrets (the password, the credentials as Basic sends them) is masked
// ("****") wherever the server repeated it.
Dyndns2Outcome JudgeDyndns2Reply(long httpStatus, std::string_view body,
                                 const std::vector<std::string>& names,
                                 const std::vector<std::string>& secrets = {});

// What the settings of request hold that no update can be sent with, or
// empty: Server not https://, bad names, no login or password, an unreadable
// CA file. The address is not looked at. An update with such settings is
// Fatal: only new settings can change it.
std::string Dyndns2SettingsProblem(const Dyndns2Request& request);

// The user agent the protocol asks for: "Quorvel - Quorvel - VERSION".
std::string Dyndns2UserAgent();

// One update, blocking, within limits and under the calling thread's transfer
// abort switch (net/TransferAbort.h): for a worker thread.
Dyndns2Outcome Dyndns2Update(const Dyndns2Request& request,
                             const TransferLimits& limits = TransferLimits{});

// For --check: empty when the server answers an HTTPS request (no
// credentials, no update) over TLS with its certificate verified; else the
// cause. The log-in is proved only by the first update.
std::string Dyndns2ServerAnswers(const Dyndns2Request& request,
                                 const TransferLimits& limits = TransferLimits{});
