// SPDX-License-Identifier: GPL-3.0-or-later
// The SFTP upload on libcurl: its options, its host-key pins and the
// commands of its one session. The steps it shares with the FTP upload are
// net/UploadSession's, its causes net/UploadCause's.

#include <string>

#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "net/CurlSupport.h"
#include "net/KnownHosts.h"
#include "net/TransferCause.h"
#include "net/UploadSession.h"

namespace upload_steps {

namespace {

int OnHostKey(void* user, int, const char* wireKey, size_t length) {
    auto* check = static_cast<HostKeyCheck*>(user);
    const std::string key = wireKey != nullptr && length > 0
                                ? KnownHostsKey(std::string(wireKey, length))
                                : std::string();
    if (key.empty()) {
        check->pinCause = CauseText("the SFTP server sent a host key of a form not understood");
        return CURLKHMATCH_MISMATCH;
    }
    const KnownHostsFile pins = ReadKnownHosts(check->path);
    if (!pins.readable) {
        check->pinCause =
            CauseText("%1; the server's key cannot be checked (nothing was sent)", {pins.problem});
        return CURLKHMATCH_MISMATCH;
    }
    for (const std::string& line : pins.skipped) {
        WarnOnce("known-hosts " + check->path + " " + line,
                 TrCause(CauseText("%1, %2; that line is skipped",
                                   {EscapeVisible(check->path, kShownNameBytes), line})));
    }
    switch (JudgeHostKey(pins, check->name, key)) {
        case HostKeyVerdict::Trusted:
            return CURLKHMATCH_OK;
        case HostKeyVerdict::Unknown:
            // Trust on first use: written by us, owner-only, before any log-in.
            return AppendKnownHost(check->path, check->name, key, check->pinCause)
                       ? CURLKHMATCH_OK
                       : CURLKHMATCH_MISMATCH;
        case HostKeyVerdict::OtherType:
            check->otherType = true;
            return CURLKHMATCH_MISMATCH;
        case HostKeyVerdict::Changed:
            break;
    }
    check->changed = true;
    return CURLKHMATCH_MISMATCH;
}

// The remote directory in an SFTP URL or command: an absolute directory as it
// is, a relative one below the log-in directory.
std::string SftpDirectory(const std::string& directory, bool forUrl) {
    std::string out = directory.front() == '/' ? "/" : forUrl ? "/~/" : "";
    size_t start = directory.find_first_not_of('/');
    while (start != std::string::npos) {
        const size_t end = directory.find('/', start);
        const std::string segment = directory.substr(start, end - start);
        if (!segment.empty()) {
            out += (forUrl ? PercentEncode(segment) : segment) + "/";
        }
        start = end == std::string::npos ? end : end + 1;
    }
    return out;
}

// A path for an SFTP quote command, in double quotes with \ and " escaped.
std::string QuotedPath(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// SFTP: where the published file waits while the new one takes its name, on
// servers whose rename does not replace a file (OpenSSH's). An upload cut off
// in between leaves it there, and the next upload puts it back first.
std::string AsideName(const std::string& remoteName) {
    return remoteName + ".prev";
}

}  // namespace

void SetSftpOptions(CURL* h, Attempt& a) {
    const UploadRequest& r = *a.request;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "sftp");
    if (r.keyFile.empty()) {
        curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                         static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        SetCredential(h, a, CURLOPT_PASSWORD, r.password, "Password");
    } else {
        // The key alone: the password unlocks the key and is never offered to
        // the server as a log-in password.
        curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
        SetCredential(h, a, CURLOPT_SSH_PRIVATE_KEYFILE, r.keyFile, "Key file");
        // Derived from the private key: no guess in the home directory.
        curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, "");
        if (!r.password.empty()) {
            SetCredential(h, a, CURLOPT_KEYPASSWD, r.password, "Password");
        }
    }
    // The pins are read and judged here (OnHostKey), never by libssh2: its
    // reading stops at the first line it cannot parse.
    curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYFUNCTION, OnHostKey);
    curl_easy_setopt(h, CURLOPT_SSH_HOSTKEYDATA, &a.hostKey);
    curl_easy_setopt(h, CURLOPT_NEW_FILE_PERMS, 0644L);
}

bool SftpStepCommands(const Attempt& a, Step step, std::string& url, CurlSlist& before,
                      CurlSlist& after) {
    const UploadRequest& r = *a.request;
    const std::string temporary = TemporaryName(r.remoteName);
    const bool stores = step == Step::StoreTemporary || step == Step::StoreInPlace;
    const std::string storedName = step == Step::StoreTemporary ? temporary : r.remoteName;
    bool built = true;
    url += SftpDirectory(r.directory, true);
    if (stores) {
        url += PercentEncode(storedName);
    }
    const std::string dir = SftpDirectory(r.directory, false);
    const std::string published = QuotedPath(dir + r.remoteName);
    const std::string travelling = QuotedPath(dir + temporary);
    const std::string aside = QuotedPath(dir + AsideName(r.remoteName));
    // What an upload cut off between the two renames below left: the
    // published file aside and none in its place. It goes back first; a
    // rename that does not replace fails where the published file is
    // there, and the copy aside then goes.
    const std::string putBack = "*rename " + aside + " " + published;
    switch (step) {
        case Step::StoreTemporary:
            // All in this one session. The web server must be able to
            // read the file whatever the SFTP server's umask: its mode is
            // set before it takes the published name, and a refusal stops
            // here with the published file untouched. SFTP's rename does
            // not replace a file on most servers (the atomic one of
            // OpenSSH cannot be asked for through libcurl), so the
            // published file steps aside for the new one and the copy is
            // dropped once the new one is in place; a refused rename
            // leaves the published file where it was.
            built = Append(before, putBack) && Append(before, "*rm " + aside) &&
                    Append(after, "chmod 644 " + travelling) &&
                    Append(after, "*rename " + published + " " + aside) &&
                    Append(after, "rename " + travelling + " " + published) &&
                    Append(after, "*rm " + aside);
            break;
        case Step::StoreInPlace:
            // A file written over keeps its mode; a new one is made readable.
            built = Append(before, putBack) && Append(after, "*chmod 644 " + published) &&
                    Append(after, "*rm " + travelling);
            break;
        case Step::RemoveTemporary:
            built = Append(before, "rm " + travelling);
            break;
        case Step::Check:
            break;
    }
    return built;
}

// The SFTP store of the file, as PublishFtp does it over FTP, all in one
// session (SftpStepCommands): a server that refuses the mode or the rename
// gets the file written in place, and the user is told, with its refusal; a
// store that failed takes its temporary file with it where the server lets
// it. A refusal never removes the published file.
UploadResult PublishSftp(Attempt& a, const TransferLimits& limits, std::FILE* file) {
    const std::string published = Shown(a.request->remoteName);
    const std::string temporary = Shown(TemporaryName(a.request->remoteName));
    CURLcode code = PerformStep(a, Step::StoreTemporary, limits, file);
    if (code == CURLE_OK) {
        return UploadResult{true, {}, {}};
    }
    // The commands after the store are the only quote commands that can fail
    // once the directory was entered.
    const bool renameRefused = code == CURLE_QUOTE_ERROR && a.readStarted;
    if (!renameRefused) {
        const std::string cause = FailureCause(a, code);
        if (a.readStarted && code != CURLE_ABORTED_BY_CALLBACK) {
            (void)PerformStep(a, Step::RemoveTemporary, limits, nullptr);
        }
        return Failed(cause);
    }
    const std::string refusal = ErrorText(a, code);
    // The mode is set before the renames: a server that refuses it would
    // otherwise publish the file with its umask's mode. Written in place, the
    // published file keeps the mode it has.
    const bool modeRefused = Mentions(a.error, "SFTP stats");
    // What was given up and why, said once.
    const std::string said =
        modeRefused
            ? CauseText("the SFTP server refused to make %1 readable for all (mode 644): %2",
                        {temporary, refusal})
            : CauseText("the server refused to rename %1 over %2: %3",
                        {temporary, published, refusal});
    code = PerformStep(a, Step::StoreInPlace, limits, file);
    if (code != CURLE_OK) {
        return Failed(CauseText("%1 (after %2)", {FailureCause(a, code), said}));
    }
    if (modeRefused) {
        return UploadResult{true,
                            {},
                            CauseText("%1; so %2 was written in place and keeps its own mode, "
                                      "where a failed upload can leave it cut short; if the web "
                                      "site cannot read it, set its mode to 644 with the host's "
                                      "file manager",
                                      {said, published})};
    }
    return UploadResult{
        true,
        {},
        CauseText("%1; so it was written in place, where a failed upload can leave it cut short",
                  {said})};
}

}  // namespace upload_steps
