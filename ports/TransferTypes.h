// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the console asks of the internet layer and what it gets back.

// Whether the keyring may ask the user to unlock it: only the desktop
// program, where its prompt can appear.
enum class KeyringUnlock { Never, Prompt };

// Over which address family a fetch connects: Any lets the connection take
// whichever the name and the routes give (IPv6 first on a dual-stack name).
enum class IpFamily { Any, V4, V6 };

// Outcome of one fetch of the check page.
struct FetchResult {
    bool ok = false;
    std::string body;   // the whole body, byte for byte, when ok
    std::string cause;  // when not ok: one line saying what failed and what to fix
    // When ok and above 0: the address is this machine's but too new, or
    // already gone, to be published; ask again after this many milliseconds
    // (cause says why).
    std::int64_t settlingMs{0};
};

// One upload of a local file into a remote directory. The options of secure
// uploads have initialisers, so a request of the six first texts stays whole.
struct UploadRequest {
    std::string host;  // the "Domain Name" setting
    std::string user;
    std::string password;
    std::string directory;
    std::string remoteName;
    std::string localPath;
    // [FTP] CA file: a PEM certificate trusted for a TLS server (one with a
    // self-signed certificate); empty: the system's CA store.
    std::string caFile{};
    // [FTP] Key file: the private key an SFTP log-in uses instead of the
    // password; the password then unlocks the key (empty for a key without one).
    std::string keyFile{};
    // [FTP] Passive; unset: the kind's default (active for plain FTP, passive
    // over TLS).
    std::optional<bool> passive{};
    // Where SFTP host keys are pinned on first use and checked afterwards.
    // Required for SFTP: without it no SFTP server is trusted.
    std::string knownHostsPath{};
    // [FTP] Keyring=Vrai: password is empty, and the password is looked up in
    // the desktop's keyring for host and user right before the log-in (its
    // copy wiped after it); a failed look-up fails the transfer with its cause.
    bool passwordInKeyring{false};
    // Whether that look-up may show the keyring's unlock prompt.
    KeyringUnlock keyringUnlock{KeyringUnlock::Never};

    bool operator==(const UploadRequest&) const = default;
};

// Outcome of one upload, or of a log-in check without upload.
struct UploadResult {
    bool ok = false;
    std::string cause;  // when not ok: what failed, with the server's own reply where it gave one
    // When ok: what the user should still know, in one line (the server kept
    // the file from being replaced at once, or from being made readable).
    std::string notice{};
    // When not ok: nothing was sent, and the failure stands as it stood at the
    // last publication (settings that cannot serve, a provider that must not
    // be asked yet); the console logs it only once.
    bool standing{false};
};
