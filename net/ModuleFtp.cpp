// SPDX-License-Identifier: GPL-3.0-or-later
// The FTP upload on libcurl, plain and over TLS, and the entry of every
// kind: EnvoyerFichierFtp and CheckLogin hand an SFTP server to
// net/SftpUpload. The steps they share are net/UploadSession's, the causes
// net/UploadCause's.

#include "net/ModuleFtp.h"

#include <string>

#include "net/UploadSession.h"

namespace upload_steps {

namespace {

// The name the log-in check asks the mode change of; it is not meant to exist.
const char* const kModeProbeName = "quorvel-mode-check.absent";

// The server's answer to the mode change, when it was no yes.
std::string ModeNotice(const Attempt& a) {
    if (a.target.kind == UploadKind::Sftp) {
        return {};
    }
    const std::string reply = a.transcript.replyTo("SITE");
    if (!reply.empty() && reply[0] == '2') {
        return {};
    }
    return "the server did not make " + Shown(a.request->remoteName) +
           " readable for all (SITE CHMOD 644)" +
           (reply.empty() ? std::string() : ": " + Quoted(reply)) +
           "; if the web site cannot read it, set its mode to 644 with the host's file manager";
}

// What the log-in check's mode change says of the uploads to come: a server
// that knows no SITE CHMOD (500, 502, 504, or 202: not implemented) gets the
// file written in place. Any other answer (a missing file, a refusal that
// may be the file's) says nothing sure, and nothing is said.
std::string ModeCheckNotice(const Attempt& a) {
    if (a.target.kind == UploadKind::Sftp) {
        return {};
    }
    const std::string reply = a.transcript.replyTo("SITE");
    for (const char* code : {"500", "502", "504", "202"}) {
        if (reply.rfind(code, 0) == 0) {
            return "the server cannot set file modes (SITE CHMOD: " + Quoted(reply) +
                   "), so uploads are written in place, keeping the mode of the file there, "
                   "where a failed upload can leave it cut short";
        }
    }
    return {};
}

std::string Joined(const std::string& first, const std::string& second) {
    return first.empty() ? second : second.empty() ? first : first + "; also " + second;
}

// Whether the server refused a store under the temporary name before taking
// any of it, for a reason of that name or of making a file there (no right
// to create files in the directory, a directory or a denied pattern under
// the name), not for want of room: storing in place may then work, and a
// full disk would cut the published file short.
bool TemporaryStoreRefused(const Attempt& a, CURLcode code) {
    if (code != CURLE_UPLOAD_FAILED || a.readStarted || a.transcript.lastCommand != "STOR") {
        return false;
    }
    const std::string reply = a.transcript.replyTo("STOR");
    if (reply.rfind("450", 0) != 0 && reply.rfind("550", 0) != 0 && reply.rfind("553", 0) != 0) {
        return false;
    }
    std::string lower;
    for (char c : reply) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* word : {"quota", "space", "full", "exceed", "allocat"}) {
        if (lower.find(word) != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

void SetFtpOptions(CURL* h, Attempt& a, const TransferLimits& limits) {
    const UploadRequest& r = *a.request;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR,
                     a.target.kind == UploadKind::FtpImplicitTls ? "ftps" : "ftp");
    SetCredential(h, a, CURLOPT_PASSWORD, r.password, "Password");
    if (IsTlsKind(a.target.kind)) {
        // TLS or nothing, on the control and the data connection: the log-in
        // waits for it, and a server without it fails the upload.
        curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!r.caFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, r.caFile.c_str());
        }
    }
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stallSeconds);
    // libcurl itself changes no directory (NOCWD) and never makes one; the one
    // CWD with the directory exactly as configured fails the transfer before
    // anything is stored.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_NONE));
    if (a.active) {
        // The server connects back to the address of our control connection.
        // PORT for IPv4 (every server knows it); libcurl still uses EPRT over
        // IPv6, where PORT cannot work.
        curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 0L);
        curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, limits.connectTimeoutMs);
    } else {
        curl_easy_setopt(h, CURLOPT_FTPPORT, nullptr);
        curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
        // The data connection goes to the server we logged in to, whatever
        // address its PASV reply names.
        curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    }
}

bool FtpStepCommands(const Attempt& a, Step step, std::string& url, CurlSlist& before,
                     CurlSlist& after) {
    const UploadRequest& r = *a.request;
    const std::string temporary = TemporaryName(r.remoteName);
    const bool stores = step == Step::StoreTemporary || step == Step::StoreInPlace;
    const std::string storedName = step == Step::StoreTemporary ? temporary : r.remoteName;
    url += '/';
    if (stores) {
        url += PercentEncode(storedName);
    }
    bool built = Append(before, "CWD " + r.directory);
    switch (step) {
        case Step::StoreTemporary:
            // Whatever stands under the temporary name goes first: a
            // link there would take the store to its target and then be
            // renamed over the file (a missing name is no failure). The
            // mode is set before the rename, so the published file is
            // readable for the web server from its first moment; a
            // refusal of any of these ends the step unpublished.
            built = built && Append(before, "*DELE " + temporary) &&
                    Append(after, "SITE CHMOD 644 " + temporary) &&
                    Append(after, "RNFR " + temporary) && Append(after, "RNTO " + r.remoteName);
            break;
        case Step::StoreInPlace:
            // An existing file keeps its mode; a new one is made readable
            // where the server can.
            built = built && Append(after, "*SITE CHMOD 644 " + r.remoteName) &&
                    Append(after, "*DELE " + temporary);
            break;
        case Step::RemoveTemporary:
            built = built && Append(before, "DELE " + temporary);
            break;
        case Step::Check:
            // Whether the server can set modes at all, asked of a name no
            // one has: a server without SITE CHMOD says so by its code,
            // one with it finds no such file, and nothing changes.
            built = built && Append(after, std::string("*SITE CHMOD 644 ") + kModeProbeName);
            break;
            break;
    }
    return built;
}

// Stores the file so that the published one is never cut short: under the
// temporary name first, made readable, then renamed over it. A server that
// refuses the temporary store, the mode or the rename gets the file written
// in place (and the user is told, with its reply); a store that failed
// takes its temporary file with it where the server lets it. A refusal never
// removes the published file.
UploadResult PublishFtp(Attempt& a, const TransferLimits& limits, std::FILE* file) {
    const std::string published = Shown(a.request->remoteName);
    const std::string temporary = Shown(TemporaryName(a.request->remoteName));
    CURLcode code = PerformStep(a, Step::StoreTemporary, limits, file);
    if (code == CURLE_OK) {
        return UploadResult{true, {}, ModeNotice(a)};
    }
    // The commands after the store are the only quote commands that can fail
    // once the directory was entered.
    const bool renameRefused = code == CURLE_QUOTE_ERROR && (a.transcript.lastCommand == "RNFR" ||
                                                             a.transcript.lastCommand == "RNTO");
    const bool modeRefused = code == CURLE_QUOTE_ERROR && a.transcript.lastCommand == "SITE";
    const bool storeRefused = TemporaryStoreRefused(a, code);
    if (!renameRefused && !modeRefused && !storeRefused) {
        const std::string cause = FailureCause(a, code);
        if (a.transcript.sent("STOR") && code != CURLE_ABORTED_BY_CALLBACK) {
            (void)PerformStep(a, Step::RemoveTemporary, limits, nullptr);
        }
        return Failed(cause);
    }
    const std::string refusal = Quoted(a.transcript.lastReply);
    // What was given up and why, said once.
    std::string said;
    std::string written = "so it was written in place";
    if (modeRefused) {
        // Stored in place, the file keeps the mode it has; renamed, it would
        // have the server's default, often readable by the owner alone.
        said = "the server cannot set file modes (SITE CHMOD 644 " + temporary + "): " + refusal;
        written = "so " + published + " was written in place, keeping its mode";
    } else if (storeRefused) {
        said = "the server refused to store " + temporary + ": " + refusal;
    } else {
        said = "the server refused to rename " + temporary + " over " + published + ": " + refusal;
    }
    code = PerformStep(a, Step::StoreInPlace, limits, file);
    if (code != CURLE_OK) {
        const std::string cause = FailureCause(a, code) + " (after " + said + ")";
        if (!storeRefused) {
            (void)PerformStep(a, Step::RemoveTemporary, limits, nullptr);
        }
        return Failed(cause);
    }
    return UploadResult{
        true,
        {},
        Joined(said + "; " + written + ", where a failed upload can leave it cut short",
               modeRefused ? std::string() : ModeNotice(a))};
}

}  // namespace upload_steps

UploadResult EnvoyerFichierFtp(const UploadRequest& request, const TransferLimits& limits) {
    using namespace upload_steps;
    Attempt a;
    File file;
    UploadResult result;
    if (Prepare(request, Job::Upload, a, file, result)) {
        result = a.target.kind == UploadKind::Sftp ? PublishSftp(a, limits, file.get())
                                                   : PublishFtp(a, limits, file.get());
    }
    return WithoutPassword(std::move(result), request.password);
}

UploadResult CheckLogin(const UploadRequest& request, const TransferLimits& limits) {
    using namespace upload_steps;
    Attempt a;
    File file;
    UploadResult result;
    if (Prepare(request, Job::LoginCheck, a, file, result)) {
        const CURLcode code = PerformStep(a, Step::Check, limits, nullptr);
        result = code == CURLE_OK ? UploadResult{true, {}, ModeCheckNotice(a)}
                                  : Failed(FailureCause(a, code));
    }
    return WithoutPassword(std::move(result), request.password);
}
