// SPDX-License-Identifier: GPL-3.0-or-later
// The keyring module (quorvel_keyring.so): libsecret's calls behind the
// backend table the core asks for at its first keyring call.
#include "app/ModuleLoader.h"
#include "keyring/SecretService.h"

QUORVEL_DEFINE_MODULE_STAMP(quorvel_keyring);

extern "C" __attribute__((visibility("default"))) const KeyringBackend* QuorvelKeyringBackend() {
    return SecretServiceBackend();
}
