// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "net/Keyring.h"

// The keyring calls on libsecret (net/Keyring.h says what each does). The
// program loads them from the module quorvel_keyring.so; tests that call the
// keyring in their own process link them and hand them to
// SetKeyringBackendSource.
KeyringOutcome SecretServiceStore(const std::string& server, const std::string& login,
                                  std::string_view password, KeyringUnlock unlock);
KeyringOutcome SecretServiceLookup(const std::string& server, const std::string& login,
                                   KeyringUnlock unlock, SecretText& password);
KeyringOutcome SecretServiceForget(const std::string& server, const std::string& login);
bool SecretServiceAnswers(std::chrono::milliseconds bound);
const KeyringBackend* SecretServiceBackend();
