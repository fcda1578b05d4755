// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/ProgramPaths.h"
#include "config/Settings.h"
#include "net/Keyring.h"
#include "ports/PublicationTarget.h"
#include "ports/TransferWorker.h"
#include "ports/UploadPort.h"

// What the publication targets may run their transfers on (either may be
// none: a target whose port is missing is left out).
struct TargetPorts {
    UploadPort* uploads = nullptr;     // the FTP file's
    TransferWorker* worker = nullptr;  // every other kind's
};

// The targets the settings ask for, in the order they are published: the FTP
// file of [FTP] first, when [FTP] names a server (not the first run's
// placeholder) or no DNS kind is set, then the DNS kinds.
// Each kind is one line here, its settings read in config/Settings.
PublicationTargets BuildTargets(const Settings& settings, const ProgramLocation& where,
                                KeyringUnlock unlock, const TargetPorts& ports);
