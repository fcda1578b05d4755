// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Keyring.h"

#include <string.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "net/TransferCause.h"

// Wipes passwords held in memory and passes the keyring calls on to a backend that is chosen at
// run time. Storing, looking up, forgetting and probing each ask Backend first, which calls the
// installed source once for the whole process and keeps its answer, so SetKeyringBackendSource has
// to run before the first of them. Without a backend the first three return a failed outcome with
// the reason, and the probe returns false. The length limit is applied here in both directions,
// whatever the backend accepts.
void WipeText(std::string& text) {
    // Overwriting comes before clearing because size() tells how many bytes to zero; cleared
    // first, the string would report none.
    if (!text.empty()) {
        ::explicit_bzero(text.data(), text.size());
    }
    text.clear();
}

SecretText::SecretText(std::string_view bytes) {
    text_.reserve(bytes.size());  // one buffer, so no copy is left behind unwiped
    text_.assign(bytes);
}

SecretText::~SecretText() {
    wipe();
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
    other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    // Moving an object onto itself must not reach the wipe below, which would destroy the very
    // text being kept.
    if (this != &other) {
        // The old secret is zeroed first, as assigning to a std::string releases or reuses its
        // buffer without wiping it.
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() {
    WipeText(text_);
}

std::string KeyringLabel(const std::string& server, const std::string& login) {
    return "Quorvel: " + login + "@" + server;
}

std::string KeyringAccount(const std::string& server, const std::string& login) {
    return EscapeVisible(login + "@" + server, 2 * kShownNameBytes);
}

KeyringOutcome KeyringPasswordTooLong(const std::string& server, const std::string& login) {
    KeyringOutcome outcome;
    outcome.status = KeyringStatus::Failed;
    outcome.cause = CauseText(
        "the keyring's FTP password for %1 is longer than %2 bytes, more than any server takes, "
        "and was not used; store the right one with quorvel --store-password or in the settings "
        "window",
        {KeyringAccount(server, login), std::to_string(kKeyringPasswordMax)});
    return outcome;
}

namespace {

std::atomic<KeyringBackendSource> backendSource{nullptr};

// The backend, from its source at the first call (once for every thread).
const KeyringBackend* Backend(std::string& problem) {
    // After call_once returns, backend and why are only read, so threads need no further lock. A
    // failure is kept as well: later calls get the same reason and the source is not asked again.
    static std::once_flag once;
    static const KeyringBackend* backend = nullptr;
    static std::string why;
    std::call_once(once, [] {
        const KeyringBackendSource source = backendSource.load();
        backend = source != nullptr ? source(&why) : nullptr;
        // Covers both a source that was not set and one that returned null without a reason, so a
        // null backend comes with some text.
        if (backend == nullptr && why.empty()) {
            why = CauseText("this build has none");
        }
    });
    problem = why;
    return backend;
}

KeyringOutcome WithoutBackend(const std::string& problem) {
    KeyringOutcome outcome;
    outcome.status = KeyringStatus::Failed;
    // The problem names the module's path, which may hold any bytes.
    outcome.cause = CauseText(
        "the keyring support of Quorvel could not be loaded (%1); reinstall Quorvel, or untick "
        "\"Keep the password in the keyring\" in the settings to keep the password in the file",
        {EscapeVisible(problem, 2 * kShownNameBytes)});
    return outcome;
}

}  // namespace

void SetKeyringBackendSource(KeyringBackendSource source) {
    backendSource.store(source);
}

KeyringOutcome StoreKeyringPassword(const std::string& server, const std::string& login,
                                    std::string_view password, KeyringUnlock unlock) {
    // Exactly 4096 bytes still pass; 4097 are refused before the backend is even loaded.
    if (password.size() > kKeyringPasswordMax) {
        // The look-up would refuse it: it is not stored either.
        KeyringOutcome outcome;
        outcome.status = KeyringStatus::Failed;
        outcome.cause = CauseText(
            "the password is longer than %1 bytes, more than any server takes, and was not "
            "stored; give the password alone",
            {std::to_string(kKeyringPasswordMax)});
        return outcome;
    }
    std::string problem;
    const KeyringBackend* backend = Backend(problem);
    return backend != nullptr ? backend->store(server, login, password, unlock)
                              : WithoutBackend(problem);
}

KeyringOutcome LookupKeyringPassword(const std::string& server, const std::string& login,
                                     KeyringUnlock unlock, SecretText& password) {
    // Wiped before anything can fail, so a caller that reuses the object does not find an earlier
    // password after an error.
    password.wipe();
    std::string problem;
    const KeyringBackend* backend = Backend(problem);
    if (backend == nullptr) {
        return WithoutBackend(problem);
    }
    KeyringOutcome found = backend->lookup(server, login, unlock, password);
    if (found.ok() && password.text().size() > kKeyringPasswordMax) {
        // The backend has already filled password here, so it is wiped before the failure is
        // returned.
        password.wipe();
        return KeyringPasswordTooLong(server, login);
    }
    return found;
}

KeyringOutcome ForgetKeyringPassword(const std::string& server, const std::string& login) {
    std::string problem;
    const KeyringBackend* backend = Backend(problem);
    return backend != nullptr ? backend->forget(server, login) : WithoutBackend(problem);
}

// The bound goes to the backend's own probe only; loading the backend at the first call is not
// counted in it.
bool KeyringAnswers(std::chrono::milliseconds bound) {
    std::string problem;
    const KeyringBackend* backend = Backend(problem);
    return backend != nullptr && backend->answers(bound);
}
