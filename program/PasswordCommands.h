// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "base/TextOut.h"
#include "config/ProgramPaths.h"
#include "net/Keyring.h"

// --store-password and --forget-password: the FTP password of the settings'
// Domain Name and Login into the desktop's keyring, or out of it; with
// "dyndns2" the [Dyndns2] password (its Server and Login), with "dns-update"
// the [DNS update] key secret (its Server and Key name), under the names
// their look-ups use. They need a session bus and a keyring, no display, so
// they work over SSH too.

// Exit statuses besides 0 (done).
inline constexpr int kPasswordKeyringFailed = 1;  // the keyring refused or did not answer
inline constexpr int kPasswordNotRead = 2;        // no usable password on standard input
inline constexpr int kPasswordSettingsUnusable = 3;

// The password as read from fd: on a terminal one line typed without echo
// (the prompt goes to err), otherwise everything up to the end of the input
// with one line end at its end dropped. Nothing when the input gave none, a
// stop signal came, or the text cannot be a password (a line break inside);
// problem then says why.
std::optional<SecretText> ReadPassword(int fd, TextOut err, const std::string& prompt,
                                       std::string& problem);

// The command for mode (StorePassword or ForgetPassword) on the settings at
// where, reading the password from fd; its exit status.
int RunPasswordCommand(RunMode mode, const ProgramLocation& where, int fd, TextOut out, TextOut err,
                       SecretOwner owner = SecretOwner::Ftp);

// The same on the running program's files and standard input.
int RunPasswordCommand(RunMode mode, SecretOwner owner = SecretOwner::Ftp);
