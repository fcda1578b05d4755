// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "ports/TransferTypes.h"

// The FTP password in the desktop's keyring (the Secret Service on the session
// bus, through libsecret, in a module loaded at the first call: see
// SetKeyringBackendSource): one item in the default collection per server and
// login, labelled "Quorvel: LOGIN@SERVER". Every call blocks its thread for a
// bounded time on a private main loop of its own, so it belongs on a worker
// thread (a transfer's, the command line's), never on the GUI thread; the
// transfer abort switch of the calling thread (net/TransferAbort.h) ends it.

// A password in memory: the bytes are wiped when it goes.
class SecretText {
  public:
    SecretText() = default;
    explicit SecretText(std::string_view bytes);
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void wipe();

  private:
    std::string text_;
};

// Overwrites text's bytes with zeros (in a way no optimiser drops), then empties it.
void WipeText(std::string& text);

// How a keyring call ended.
enum class KeyringStatus {
    Done,
    NotFound,   // no password stored for that server and login
    NoKeyring,  // no Secret Service answers on the session bus
    NoDefault,  // one answers, but has no default collection to keep the password in
    Locked,     // the collection or item is locked, and no prompt may appear
    Refused,    // locked, and the unlock was refused or dismissed
    TimedOut,   // no answer within the bound
    Aborted,    // the thread's abort switch was thrown
    Failed,     // any other error of the service
};

struct KeyringOutcome {
    KeyringStatus status = KeyringStatus::Failed;
    // When not Done: one line that names the keyring and says what to do.
    std::string cause;
    bool ok() const { return status == KeyringStatus::Done; }
};

// The bounds of one call: a plain call, and one that may wait for the user
// at an unlock prompt.
inline constexpr std::chrono::seconds kKeyringCallBound{10};
inline constexpr std::chrono::seconds kKeyringPromptBound{120};

// The longest password kept or taken from the keyring: longer than any a
// server takes; more is a file given by mistake, or a keyring's damage.
inline constexpr std::size_t kKeyringPasswordMax = 4096;

// The label of the item for login at server.
std::string KeyringLabel(const std::string& server, const std::string& login);

// login@server as a cause shows it (outside text, made visible).
std::string KeyringAccount(const std::string& server, const std::string& login);

// The outcome of a look-up that found a password over kKeyringPasswordMax.
KeyringOutcome KeyringPasswordTooLong(const std::string& server, const std::string& login);

// Stores (or replaces) the password of login at server in the default
// collection; a locked collection is unlocked through the service's prompt
// when unlock allows it. A password over kKeyringPasswordMax is refused.
KeyringOutcome StoreKeyringPassword(const std::string& server, const std::string& login,
                                    std::string_view password, KeyringUnlock unlock);

// The password of login at server, into password. NotFound when none is
// stored, or the one stored is empty (an empty password is never sent);
// Failed when the one stored is longer than kKeyringPasswordMax (it is
// neither cut nor used).
KeyringOutcome LookupKeyringPassword(const std::string& server, const std::string& login,
                                     KeyringUnlock unlock, SecretText& password);

// Removes the password of login at server; NotFound when there was none.
KeyringOutcome ForgetKeyringPassword(const std::string& server, const std::string& login);

// Whether a Secret Service answers on the session bus within bound and has a
// default collection, where a password can be stored.
bool KeyringAnswers(std::chrono::milliseconds bound = kKeyringCallBound);

// Where the calls above go: a backend's four functions. The program's is
// libsecret's (keyring/SecretService.h), in the module quorvel_keyring.so,
// so that a process that never asks the keyring maps none of it.
struct KeyringBackend {
    KeyringOutcome (*store)(const std::string& server, const std::string& login,
                            std::string_view password, KeyringUnlock unlock);
    KeyringOutcome (*lookup)(const std::string& server, const std::string& login,
                             KeyringUnlock unlock, SecretText& password);
    KeyringOutcome (*forget)(const std::string& server, const std::string& login);
    bool (*answers)(std::chrono::milliseconds bound);
};
// Gives the backend, or null with the reason in problem. Called once, at the
// first keyring call of the process (from whichever thread makes it).
using KeyringBackendSource = const KeyringBackend* (*)(std::string* problem);
// Set before the first keyring call; without a source every call fails with a
// cause that says so.
void SetKeyringBackendSource(KeyringBackendSource source);
