// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/Dyndns2.h"

// A dyndns2 target's mark: what its last update asked and how it ended, kept
// per target and address family (like the pending mark of the address file),
// so that a request goes out only on a change, when the target has never been
// brought up to date from this program directory, or for the refresh; never
// again after a fatal reply until the settings change, and no sooner than the
// back-off after a retry-later one.

struct Dyndns2Mark {
    // Dyndns2SettingsKey of the settings the last request was made with.
    std::string settings;
    // The address it carried.
    std::string address;
    Dyndns2Verdict verdict = Dyndns2Verdict::RetryLater;
    // When it ended: seconds since the epoch.
    std::int64_t at = 0;
    // Retry-later outcomes in a row, this one included (0 unless RetryLater).
    int failuresInRow = 0;
    // The cause of a fatal outcome, shown again while the target waits for new
    // settings.
    std::string cause;

    bool operator==(const Dyndns2Mark&) const = default;
};

// A digest of every setting an update depends on but the address (Server,
// Hostname, Login, Password, Keyring, CA file): a fatal reply holds until it
// changes. The password enters only as part of the digest, which the
// settings file beside the mark holds in clear anyway; with Keyring=Vrai it
// is not known here and does not enter.
std::string Dyndns2SettingsKey(const Dyndns2Request& request);

enum class Dyndns2Step {
    Send,      // ask the server now
    UpToDate,  // the server holds this address for these settings
    Blocked,   // a fatal reply: nothing until the settings change (cause)
    Wait,      // a retry-later reply: not before notBefore
};

struct Dyndns2Next {
    Dyndns2Step step = Dyndns2Step::Send;
    std::int64_t notBefore = 0;  // for Wait and UpToDate: when a request may go out
    std::string cause;           // for Blocked and Wait: the last outcome's cause
};

// What to do for address with settingsKey at now, after mark (none: the
// target was never brought up to date from here). A clock that went back
// before the mark's time lets a retry go out, and keeps an up-to-date target
// so until the refresh.
Dyndns2Next NextDyndns2Step(const std::optional<Dyndns2Mark>& mark, const std::string& settingsKey,
                            const std::string& address, std::int64_t now);

// The mark after outcome of a request for address with settingsKey at now.
Dyndns2Mark Dyndns2MarkAfter(const std::optional<Dyndns2Mark>& before,
                             const Dyndns2Outcome& outcome, const std::string& settingsKey,
                             const std::string& address, std::int64_t now);

// The mark's file text ("key=value" lines) and back; nullopt for a text that
// is not a whole mark (the target then counts as never brought up to date).
std::string Dyndns2MarkText(const Dyndns2Mark& mark);
std::optional<Dyndns2Mark> ReadDyndns2Mark(std::string_view text);
