// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

// Time bounds of the two transfers, in seconds; the README repeats them.
inline constexpr long kConnectTimeoutSeconds = 15;
// A transfer that moves no byte for this long is abandoned.
inline constexpr long kStallTimeoutSeconds = 30;
// No transfer lasts longer than this, whatever the peer does.
inline constexpr long kTransferCapSeconds = 60;
// Redirects a fetch of the check page follows.
inline constexpr long kMaxRedirects = 5;
// A check page body longer than this is not an address.
inline constexpr long kMaxBodyBytes = 64 * 1024;

// The largest CA file, key file or file of host keys read: a whole CA store
// in PEM is a few hundred KiB. Reading a file of any size would hold the
// transfer's thread where no abort reaches it.
inline constexpr std::size_t kMaxLocalFileBytes = 1024 * 1024;

// The time bounds one transfer runs under. The program always uses the figures
// above; tests of hanging peers pass shorter ones.
struct TransferLimits {
    long connectTimeoutMs = kConnectTimeoutSeconds * 1000;
    // Whole seconds: libcurl's low-speed check counts in seconds.
    long stallSeconds = kStallTimeoutSeconds;
    long capMs = kTransferCapSeconds * 1000;
    // Tests of TLS pages only: a PEM certificate trusted instead of the
    // system's CA store. The program leaves it empty.
    std::string caFile;
};
