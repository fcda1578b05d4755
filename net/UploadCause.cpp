// SPDX-License-Identifier: GPL-3.0-or-later
// The causes of failed uploads and log-in checks, for every kind: each made
// from what its transfer reported (the code, libcurl's text, the protocol
// lines), so the tests and the fuzz target reach every one with any report.

#include "net/UploadCause.h"

#include <cctype>
#include <string>

#include "net/KnownHosts.h"
#include "net/TransferCause.h"
#include "net/UploadSession.h"

namespace upload_steps {

namespace {

// A cause of this upload's own: what failed, with the server's reply where it
// gave one and preferReply wants it, then what to do; libcurl's text comes
// last, where no reply was shown.
std::string Cause(const Attempt& a, CURLcode code, const std::string& what, const std::string& fix,
                  bool preferReply = true) {
    const bool replied = preferReply && !a.transcript.lastReply.empty();
    if (replied) {
        const std::string reply = Quoted(a.transcript.lastReply);
        return fix.empty() ? CauseText("%1: %2", {what, reply})
                           : CauseText("%1: %2; %3", {what, reply, fix});
    }
    // libcurl's words follow as " Detail: ...", the pattern of net/TransferCause.
    return (fix.empty() ? CauseText("%1.", {what}) : CauseText("%1; %2.", {what, fix})) +
           LibcurlDetail(code, RawErrorText(a));
}

// A failure libcurl also reports for the check page, in the words both share
// (net/TransferCause.h); fix replaces their usual advice where it is set.
std::string SharedCause(const Attempt& a, CURLcode code, const std::string& fix = {},
                        bool withReply = true) {
    TransferFailure f;
    f.code = code;
    f.host = a.target.hostForUrl;
    f.port = a.target.port;
    f.errorBuffer = RawErrorText(a);
    f.osErrno = a.osErrno;
    f.fixWhere = CauseText("the FTP host");
    // "... with <host>:<port> failed." follows.
    f.transfer = a.job == Job::Upload
                     ? CauseText("The %1 upload", {UploadKindName(a.target.kind)})
                     : CauseText("The %1 log-in check", {UploadKindName(a.target.kind)});
    if (withReply) {
        f.reply = Quoted(a.transcript.lastReply);
    }
    f.fix = fix;
    return CurlFailureCause(f);
}

// A server that takes no log-in without TLS says so in words, each its own:
// "421 ... Please reconnect using TLS", "550 SSL/TLS required on the control
// channel", "530 Non-anonymous sessions must use encryption".
bool AsksForTls(const std::string& reply) {
    std::string lower;
    for (char c : reply) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* word : {"tls", "ssl", "encrypt", "cleartext", "secure"}) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string ToPassive() {
    return CauseText("passive mode may help: set FTP data connection to passive");
}
std::string ToActive() {
    return CauseText("set FTP data connection to active to try active mode");
}

std::string TlsCause(const Attempt& a, CURLcode code) {
    const UploadRequest& r = *a.request;
    switch (code) {
        case CURLE_USE_SSL_FAILED:
            return Cause(a, code,
                         CauseText("the FTP server %1 refused AUTH TLS, so it offers no FTP "
                                   "over TLS there",
                                   {ServerText(a)}),
                         CauseText("nothing was sent in clear; ask the host which secure kind it "
                                   "offers (ftps://, sftp://)"));
        case CURLE_PEER_FAILED_VERIFICATION:
            if (Mentions(a.error, "subject name") || Mentions(a.error, "does not match") ||
                Mentions(a.error, "mismatch")) {
                return SharedCause(a, code,
                                   CauseText("It is not made out for %1: write in the FTP host "
                                             "the name it is made out for",
                                             {a.target.hostName}),
                                   false);
            }
            return SharedCause(a, code,
                               r.caFile.empty()
                                   ? CauseText("If the server's certificate is self-signed, set "
                                               "CA file to it (PEM)")
                                   : CauseText("Set CA file to the certificate the server really "
                                               "uses (PEM)"),
                               false);
        case CURLE_SSL_CACERT_BADFILE:
            return Cause(a, code,
                         CauseText("the CA file %1 holds no certificate that can be used",
                                   {Shown(r.caFile)}),
                         CauseText("set CA file to a certificate in PEM form"), false);
        default:
            return SharedCause(a, code,
                               a.target.kind == UploadKind::FtpImplicitTls
                                   ? CauseText("Check that the server offers implicit TLS "
                                               "(ftps://) on this port")
                                   : CauseText("Check that the server offers explicit TLS "
                                               "(ftpes://) on this port"),
                               false);
    }
}

bool IsTlsFailure(CURLcode code) {
    return code == CURLE_USE_SSL_FAILED || code == CURLE_PEER_FAILED_VERIFICATION ||
           code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CACERT_BADFILE ||
           code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER;
}

std::string SftpCause(const Attempt& a, CURLcode code) {
    const UploadRequest& r = *a.request;
    if (a.hostKey.changed || a.hostKey.otherType) {
        return CauseText(
            "%1; if the server's key really changed, delete the line of %2 in %3 to accept the "
            "new key",
            {a.hostKey.changed
                 ? CauseText("the SFTP server's host key has changed since it was first trusted "
                             "(it could be another machine)")
                 : CauseText("the SFTP server no longer offers the host key trusted before (its "
                             "key may have changed, or it could be another machine)"),
             Shown(a.hostKey.name), Shown(a.hostKey.path)});
    }
    if (!a.hostKey.pinCause.empty()) {
        return a.hostKey.pinCause;
    }
    switch (code) {
        case CURLE_LOGIN_DENIED:
            if (!r.keyFile.empty()) {
                return SharedCause(a, code,
                                   CauseText("Check Login, Key file %1 (and Password, its "
                                             "passphrase), and that its public key is in the "
                                             "account's authorized_keys",
                                             {Shown(r.keyFile)}),
                                   false);
            }
            return SharedCause(a, code, CauseText("Check Login and Password"), false);
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return Cause(a, code,
                         CauseText("the directory %1 does not exist on the SFTP server",
                                   {Shown(r.directory)}),
                         CauseText("check FTP directory"), false);
        case CURLE_REMOTE_ACCESS_DENIED:
            return Cause(a, code,
                         CauseText("the SFTP server does not let this account write in %1",
                                   {Shown(r.directory)}),
                         CauseText("check FTP directory and its permissions"), false);
        case CURLE_REMOTE_DISK_FULL:
            return Cause(a, code, CauseText("the SFTP server has no room for the file"), {}, false);
        default:
            return {};
    }
}

// Whether the FTP session had logged in, and whether it was at the data
// connection, when it failed.
bool LoggedIn(const Transcript& t) {
    return !t.lastCommand.empty() && t.lastCommand != "USER" && t.lastCommand != "PASS" &&
           t.lastCommand != "AUTH";
}
bool AtDataStage(const Transcript& t) {
    const std::string& last = t.lastCommand;
    return last == "PASV" || last == "EPSV" || last == "PORT" || last == "EPRT" || last == "STOR" ||
           last == "TYPE" || last == "LIST";
}

std::string CauseOf(const Attempt& a, CURLcode code) {
    const UploadRequest& r = *a.request;
    if (a.target.kind == UploadKind::Sftp) {
        std::string cause = SftpCause(a, code);
        if (!cause.empty()) {
            return cause;
        }
    } else if (IsTlsFailure(code) && !(LoggedIn(a.transcript) && AtDataStage(a.transcript))) {
        // (TLS on a data connection fails for reasons of the data connection.)
        return TlsCause(a, code);
    }
    const std::string& last = a.transcript.lastCommand;
    const bool loggedIn = LoggedIn(a.transcript);
    const bool dataStage = AtDataStage(a.transcript);
    // A server that wants TLS before the log-in, asked in plain FTP.
    const char replyClass = a.transcript.lastReply.empty() ? ' ' : a.transcript.lastReply[0];
    if (a.target.kind == UploadKind::Ftp && !loggedIn && (replyClass == '4' || replyClass == '5') &&
        AsksForTls(a.transcript.lastReply)) {
        return CauseText(
            "the server at %1 takes no log-in without TLS: %2; write ftpes:// "
            "before the name in the FTP host (FTP over TLS)",
            {ServerText(a), Quoted(a.transcript.lastReply)});
    }
    // Not a byte since the connection was made: a server on an implicit-TLS
    // port waits for the TLS handshake and never greets in plain text.
    if ((a.target.kind == UploadKind::Ftp || a.target.kind == UploadKind::FtpExplicitTls) &&
        !a.transcript.heardAnything && code == CURLE_OPERATION_TIMEDOUT) {
        return SharedCause(a, code,
                           CauseText("It took the connection but never greeted, so it may want "
                                     "implicit TLS: write ftps:// before the name in the FTP "
                                     "host, or check the port"),
                           false);
    }
    // libcurl's active mode over TLS fails with the usual servers of shared
    // hosts where passive mode works: a data connection that breaks there has
    // that one cure.
    if (a.active && IsTlsKind(a.target.kind) && loggedIn && dataStage) {
        return Cause(a, code, CauseText("the active-mode data connection over TLS failed"),
                     CauseText("%1 (active mode over TLS fails with most servers, passive mode "
                               "works with them)",
                               {ToPassive()}));
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return SharedCause(a, code);
        case CURLE_COULDNT_CONNECT:
            if (loggedIn && dataStage) {
                return Cause(a, code,
                             CauseText("the passive-mode data connection to the server failed"),
                             ToActive(), false);
            }
            return SharedCause(a, code);
        case CURLE_LOGIN_DENIED:
            return SharedCause(a, code, CauseText("Check Login and Password"));
        case CURLE_QUOTE_ERROR:
            if (a.transcript.lastReply.rfind("550", 0) == 0) {
                return Cause(a, code,
                             CauseText("the directory %1 does not exist on the server",
                                       {Shown(r.directory)}),
                             CauseText("check FTP directory"));
            }
            return Cause(
                a, code,
                CauseText("the server refused to change to the directory %1", {Shown(r.directory)}),
                CauseText("check FTP directory"));
        case CURLE_UPLOAD_FAILED: {
            // The name the server refused, which may be the temporary one.
            const std::string stored = a.transcript.argumentOf("STOR");
            return Cause(
                a, code,
                CauseText("the server refused to store %1 in %2",
                          {Shown(stored.empty() ? r.remoteName : stored), Shown(r.directory)}),
                {});
        }
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_PORT_FAILED:
            return Cause(a, code,
                         CauseText("the server could not open the data connection back to this "
                                   "machine (active mode)"),
                         ToPassive());
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_CANT_GET_HOST:
            return Cause(a, code, CauseText("the server's passive-mode reply cannot be used"),
                         ToActive());
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl reports the server's 421 (service not available, the
            // connection closes) as a time-out; the server did answer.
            if (a.transcript.lastReply.rfind("421", 0) == 0) {
                return last == "AUTH"
                           ? Cause(a, code,
                                   CauseText("the server at %1 closed the connection when asked "
                                             "for TLS",
                                             {ServerText(a)}),
                                   CauseText("it may be busy or limit connections: try again "
                                             "later, or ask the host whether it offers FTP over "
                                             "TLS"))
                           : Cause(a, code,
                                   CauseText("the server at %1 closed the connection",
                                             {ServerText(a)}),
                                   CauseText("it may be busy or limit connections: try again "
                                             "later"));
            }
            return SharedCause(
                a, code,
                a.active && loggedIn && dataStage
                    ? CauseText("The data connection may be blocked: %1", {ToPassive()})
                    : std::string(),
                false);
        case CURLE_WEIRD_SERVER_REPLY:
            return Cause(a, code,
                         CauseText("the server at %1 does not answer as an %2 server should",
                                   {ServerText(a), UploadKindName(a.target.kind)}),
                         CauseText("check the port and the kind written in the FTP host"));
        case CURLE_READ_ERROR:
            return CauseText("the local file %1 could not be read to the end",
                             {Shown(r.localPath)});
        default:
            break;
    }
    // A data connection that broke in active mode: over TLS libcurl's active
    // mode is known to fail where passive works.
    return SharedCause(
        a, code,
        a.active && dataStage
            ? CauseText("The data connection failed in active mode: %1", {ToPassive()})
            : std::string());
}

// The cause, naming the step for a log-in check that got as far as the data
// connection: there the log-in and the directory are known to be right.
std::string StepCause(const Attempt& a, CURLcode code) {
    if (a.job == Job::LoginCheck && a.target.kind != UploadKind::Sftp && LoggedIn(a.transcript) &&
        AtDataStage(a.transcript)) {
        return CauseText(
            "logged in and changed to %1, but the data connection an upload needs "
            "failed: %2",
            {Shown(a.request->directory), CauseOf(a, code)});
    }
    return CauseOf(a, code);
}

}  // namespace

}  // namespace upload_steps

std::string UploadFailureCause(const UploadRequest& request, bool loginCheck,
                               const TransferReport& report) {
    using namespace upload_steps;
    Attempt a;
    a.job = loginCheck ? Job::LoginCheck : Job::Upload;
    a.request = &request;
    a.transcript.password = &request.password;
    std::string cause;
    if (ParseUploadTarget(request.host, a.target, cause)) {
        a.active = ActiveMode(a.target, request);
        if (a.target.kind == UploadKind::Sftp) {
            a.hostKey.path = request.knownHostsPath;
            a.hostKey.name = KnownHostsName(a.target.hostName, a.target.port);
            a.hostKey.changed = report.hostKeyChanged;
            a.hostKey.otherType = report.hostKeyOtherType;
            a.hostKey.pinCause = report.hostKeyCause;
        }
        for (const TransferReport::Line& line : report.lines) {
            std::string text = line.text;
            OnDebug(nullptr, line.fromServer ? CURLINFO_HEADER_IN : CURLINFO_HEADER_OUT,
                    text.data(), text.size(), &a.transcript);
        }
        report.errorText.copy(a.error, sizeof a.error - 1);
        a.osErrno = report.osErrno;
        cause = StepCause(a, report.code);
    }
    return WithoutPassword(Failed(cause), request.password).cause;
}
