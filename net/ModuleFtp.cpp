// The upload on libcurl, for plain FTP, FTP over TLS and SFTP. One handle per
// call; nothing is kept between calls but the pinned SFTP host keys.

#include "net/ModuleFtp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "net/CurlSupport.h"
#include "net/KnownHosts.h"
#include "net/TransferCause.h"
#include "net/UploadTarget.h"

namespace {

enum class Job { Upload, LoginCheck };

// A CR or LF would end an FTP command line early and start another one of the
// text's choosing; a NUL would cut the text short.
bool IsSafeCommandText(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

UploadResult Failed(std::string cause) {
    return UploadResult{false, std::move(cause)};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The local file as the wire form of FTP text mode wants it. In type A,
// libcurl turns every LF it sends into CR LF; the file's own CR LF line ends
// (the address file has them) would go out as CR CR LF and land on the server
// with a stray CR in every line. Handing libcurl each CR LF as a bare LF puts
// exactly one CR LF per line end on the wire.
struct TextUpload {
    std::FILE* file = nullptr;
    bool pendingCr = false;
    bool* started = nullptr;
};

struct RawUpload {
    std::FILE* file = nullptr;
    bool* started = nullptr;
};

size_t ReadAsText(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<TextUpload*>(user);
    *upload->started = true;
    const size_t room = size * count;
    size_t filled = 0;
    while (filled < room) {
        const int c = std::getc(upload->file);
        if (c == EOF) {
            if (std::ferror(upload->file)) {
                return CURL_READFUNC_ABORT;
            }
            if (upload->pendingCr) {
                upload->pendingCr = false;
                buffer[filled++] = '\r';
            }
            break;
        }
        if (upload->pendingCr) {
            upload->pendingCr = false;
            if (c != '\n') {
                buffer[filled++] = '\r';
                if (filled == room) {
                    std::ungetc(c, upload->file);
                    break;
                }
            }
        }
        if (c == '\r') {
            upload->pendingCr = true;
            continue;
        }
        buffer[filled++] = static_cast<char>(c);
    }
    return filled;
}

size_t ReadAsIs(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<RawUpload*>(user);
    *upload->started = true;
    const size_t read = std::fread(buffer, 1, size * count, upload->file);
    return read == 0 && std::ferror(upload->file) ? CURL_READFUNC_ABORT : read;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A text from a peer as it may stand in a one-line cause: its control bytes
// made visible (net/TransferCause.h), without the blanks at its end.
std::string Printable(std::string text, size_t limit = 200) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return EscapeVisible(text, limit);
}

// text with every copy of the password made "****". Done before a peer's text
// is made printable or cut, so that neither leaves a copy that is no longer
// found (a password with bytes outside ASCII, one cut at the limit).
std::string WithoutSecret(std::string text, const std::string& password) {
    if (password.size() >= 3) {
        for (size_t at = text.find(password); at != std::string::npos;
             at = text.find(password, at + 4)) {
            text.replace(at, password.size(), "****");
        }
    }
    return text;
}

// What the server said, and what was asked of it (the command word only, so
// that the password of PASS is never kept).
struct Transcript {
    struct Exchange {
        std::string command;  // "RNTO"
        std::string reply;    // the final line of its reply, "250 Rename successful."
    };
    std::string lastReply;
    std::string lastCommand;
    const std::string* password = nullptr;  // a server may repeat it
    bool heardAnything = false;             // a greeting or any other reply came
    // Every line, without the password: what the cause is made from.
    std::vector<TransferReport::Line> lines;
    std::vector<Exchange> exchanges;

    // The reply to the last command of that word; empty when none came.
    std::string replyTo(const std::string& command) const {
        for (auto it = exchanges.rbegin(); it != exchanges.rend(); ++it) {
            if (it->command == command) {
                return it->reply;
            }
        }
        return {};
    }
    bool sent(const std::string& command) const {
        for (const auto& exchange : exchanges) {
            if (exchange.command == command) {
                return true;
            }
        }
        return false;
    }
    // The argument of the last command of that word as it was sent ("STOR
    // IP_Actu.php.part": "IP_Actu.php.part"); empty when none was sent.
    std::string argumentOf(const std::string& command) const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const std::string& text = it->text;
            if (!it->fromServer && text.size() > command.size() &&
                text.compare(0, command.size(), command) == 0 && text[command.size()] == ' ') {
                const size_t end = text.find_last_not_of("\r\n");
                return end <= command.size()
                           ? std::string()
                           : text.substr(command.size() + 1, end - command.size());
            }
        }
        return {};
    }
};

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        return 0;
    }
    auto* transcript = static_cast<Transcript*>(user);
    const std::string text = transcript->password == nullptr
                                 ? std::string(data, size)
                                 : WithoutSecret(std::string(data, size), *transcript->password);
    transcript->lines.push_back({type == CURLINFO_HEADER_IN, text});
    if (type == CURLINFO_HEADER_IN) {
        transcript->heardAnything = true;
        // A reply may come in several lines; the last one carries the final code.
        size_t end = text.find_last_not_of("\r\n");
        if (end != std::string::npos) {
            const size_t start = text.find_last_of('\n', end);
            transcript->lastReply =
                Printable(text.substr(start == std::string::npos ? 0 : start + 1,
                                      end - (start == std::string::npos ? 0 : start + 1) + 1));
            if (!transcript->exchanges.empty()) {
                transcript->exchanges.back().reply = transcript->lastReply;
            }
        }
    } else {
        transcript->lastCommand = Printable(text.substr(0, text.find_first_of(" \r\n")), 16);
        transcript->exchanges.push_back({transcript->lastCommand, {}});
    }
    return 0;
}

// The SFTP server's key against the pinned ones, as this program reads them.
struct HostKeyCheck {
    std::string path;
    std::string name;  // as in the file: "host" or "[host]:port"
    bool changed = false;
    bool otherType = false;  // the pins hold only keys of other types
    std::string pinCause;    // why a new key could not be pinned
};

int OnHostKey(void* user, int, const char* wireKey, size_t length) {
    auto* check = static_cast<HostKeyCheck*>(user);
    const std::string key = wireKey != nullptr && length > 0
                                ? KnownHostsKey(std::string(wireKey, length))
                                : std::string();
    if (key.empty()) {
        check->pinCause = "the SFTP server sent a host key of a form not understood";
        return CURLKHMATCH_MISMATCH;
    }
    const KnownHostsFile pins = ReadKnownHosts(check->path);
    if (!pins.readable) {
        check->pinCause = pins.problem + "; the server's key cannot be checked (nothing was sent)";
        return CURLKHMATCH_MISMATCH;
    }
    for (const std::string& line : pins.skipped) {
        WarnOnce(
            "known-hosts " + check->path + " " + line,
            EscapeVisible(check->path, kShownNameBytes) + ", " + line + "; that line is skipped");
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

// Everything one call needs to say what went wrong.
struct Attempt {
    Job job = Job::Upload;
    UploadTarget target;
    const UploadRequest* request = nullptr;
    bool active = false;
    Transcript transcript;
    HostKeyCheck hostKey;
    char error[CURL_ERROR_SIZE] = {};
    long osErrno = 0;          // CURLINFO_OS_ERRNO of the step
    bool readStarted = false;  // the store asked for the file's first bytes
    std::string refused;       // a credential libcurl refused: the step did not run
};

// Sets a credential on the step's handle; the first refusal is kept.
void SetCredential(CURL* h, Attempt& a, CURLoption option, const std::string& value,
                   const char* setting) {
    std::string cause = SetCredentialOption(h, option, value, setting);
    if (a.refused.empty()) {
        a.refused = std::move(cause);
    }
}

// Active mode (the server connects back) for plain FTP unless Passive says
// otherwise; passive over TLS, where libcurl's active mode is known to fail.
bool ActiveMode(const UploadTarget& target, const UploadRequest& r) {
    return target.kind != UploadKind::Sftp && !r.passive.value_or(IsTlsKind(target.kind));
}

std::string ServerText(const Attempt& a) {
    return a.target.hostForUrl + ":" + std::to_string(a.target.port);
}

// libcurl's own text of the failure, without the password, as libcurl wrote
// it; empty when it said nothing of use. It keeps only the first message of a
// transfer, and its active-mode set-up leaves a harmless note about an
// address family it skipped, which would hide the real failure.
std::string RawErrorText(const Attempt& a) {
    std::string text = WithoutSecret(a.error, a.request->password);
    if (text.find("inet_ntop()") != std::string::npos) {
        text.clear();
    }
    return text;
}

// The same, made visible, or the code's own text when it said nothing.
std::string ErrorText(const Attempt& a, CURLcode code) {
    const std::string text = Printable(RawErrorText(a));
    return text.empty() ? std::string(curl_easy_strerror(code)) : text;
}

// A reply as it stands before a "; what to do": without its own full stop.
std::string Quoted(std::string reply) {
    if (!reply.empty() && reply.back() == '.') {
        reply.pop_back();
    }
    return reply;
}

// A name from the settings (a directory, a file, a path) as a cause shows it.
std::string Shown(const std::string& name) {
    return EscapeVisible(name, kShownNameBytes);
}

// A cause of this upload's own: what failed, with the server's reply where it
// gave one and preferReply wants it, then what to do; libcurl's text comes
// last, where no reply was shown.
std::string Cause(const Attempt& a, CURLcode code, const std::string& what, const std::string& fix,
                  bool preferReply = true) {
    const bool replied = preferReply && !a.transcript.lastReply.empty();
    std::string cause = what + (replied ? ": " + Quoted(a.transcript.lastReply) : "");
    if (!fix.empty()) {
        cause += "; " + fix;
    }
    return replied ? cause : cause + "." + LibcurlDetail(code, RawErrorText(a));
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
    f.fixWhere = "the FTP host";
    // "... with <host>:<port> failed." follows.
    f.transfer = std::string("The ") + UploadKindName(a.target.kind) + " " +
                 (a.job == Job::Upload ? "upload" : "log-in check");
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

bool Mentions(const char* text, const char* word) {
    return std::strstr(text, word) != nullptr;
}

const char* const kToPassive = "set FTP data connection to passive";
const char* const kToActive = "set FTP data connection to active to try active mode";

std::string TlsCause(const Attempt& a, CURLcode code) {
    const UploadRequest& r = *a.request;
    switch (code) {
        case CURLE_USE_SSL_FAILED:
            return Cause(a, code,
                         "the FTP server " + ServerText(a) +
                             " refused AUTH TLS, so it offers no FTP over TLS there",
                         "nothing was sent in clear; ask the host which secure kind it offers "
                         "(ftps://, sftp://)");
        case CURLE_PEER_FAILED_VERIFICATION:
            if (Mentions(a.error, "subject name") || Mentions(a.error, "does not match") ||
                Mentions(a.error, "mismatch")) {
                return SharedCause(a, code,
                                   "It is not made out for " + a.target.hostName +
                                       ": write in the FTP host the name it is made out for",
                                   false);
            }
            return SharedCause(a, code,
                               r.caFile.empty()
                                   ? "If the server's certificate is self-signed, set CA file to "
                                     "it (PEM)"
                                   : "Set CA file to the certificate the server really uses (PEM)",
                               false);
        case CURLE_SSL_CACERT_BADFILE:
            return Cause(
                a, code,
                "the CA file " + Shown(r.caFile) + " holds no certificate that can be used",
                "set CA file to a certificate in PEM form", false);
        default:
            return SharedCause(a, code,
                               a.target.kind == UploadKind::FtpImplicitTls
                                   ? "Check that the server offers implicit TLS (ftps://) on this "
                                     "port"
                                   : "Check that the server offers explicit TLS (ftpes://) on this "
                                     "port",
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
        return std::string(a.hostKey.changed
                               ? "the SFTP server's host key has changed since it was first "
                                 "trusted (it could be another machine)"
                               : "the SFTP server no longer offers the host key trusted before "
                                 "(its key may have changed, or it could be another machine)") +
               "; if the server's key really changed, delete the line of " + Shown(a.hostKey.name) +
               " in " + Shown(a.hostKey.path) + " to accept the new key";
    }
    if (!a.hostKey.pinCause.empty()) {
        return a.hostKey.pinCause;
    }
    switch (code) {
        case CURLE_LOGIN_DENIED:
            if (!r.keyFile.empty()) {
                return SharedCause(a, code,
                                   "Check Login, Key file " + Shown(r.keyFile) +
                                       " (and Password, its passphrase), and that its public key "
                                       "is in the account's authorized_keys",
                                   false);
            }
            return SharedCause(a, code, "Check Login and Password", false);
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return Cause(
                a, code,
                "the directory " + Shown(r.directory) + " does not exist on the SFTP server",
                "check FTP directory", false);
        case CURLE_REMOTE_ACCESS_DENIED:
            return Cause(a, code,
                         "the SFTP server does not let this account write in " + Shown(r.directory),
                         "check FTP directory and its permissions", false);
        case CURLE_REMOTE_DISK_FULL:
            return Cause(a, code, "the SFTP server has no room for the file", {}, false);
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
        return "the server at " + ServerText(a) +
               " takes no log-in without TLS: " + Quoted(a.transcript.lastReply) +
               "; write ftpes:// before the name in the FTP host (FTP over TLS)";
    }
    // Not a byte since the connection was made: a server on an implicit-TLS
    // port waits for the TLS handshake and never greets in plain text.
    if ((a.target.kind == UploadKind::Ftp || a.target.kind == UploadKind::FtpExplicitTls) &&
        !a.transcript.heardAnything && code == CURLE_OPERATION_TIMEDOUT) {
        return SharedCause(a, code,
                           "It took the connection but never greeted, so it may want implicit "
                           "TLS: write ftps:// before the name in the FTP host, or check the port",
                           false);
    }
    // libcurl's active mode over TLS fails with the usual servers of shared
    // hosts where passive mode works: a data connection that breaks there has
    // that one cure.
    if (a.active && IsTlsKind(a.target.kind) && loggedIn && dataStage) {
        return Cause(a, code, "the active-mode data connection over TLS failed",
                     std::string("passive mode may help: ") + kToPassive +
                         " (active mode over TLS fails with most servers, passive mode works "
                         "with them)");
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return SharedCause(a, code);
        case CURLE_COULDNT_CONNECT:
            if (loggedIn && dataStage) {
                return Cause(a, code, "the passive-mode data connection to the server failed",
                             kToActive, false);
            }
            return SharedCause(a, code);
        case CURLE_LOGIN_DENIED:
            return SharedCause(a, code, "Check Login and Password");
        case CURLE_QUOTE_ERROR:
            if (a.transcript.lastReply.rfind("550", 0) == 0) {
                return Cause(
                    a, code,
                    "the directory " + Shown(r.directory) + " does not exist on the server",
                    "check FTP directory");
            }
            return Cause(a, code,
                         "the server refused to change to the directory " + Shown(r.directory),
                         "check FTP directory");
        case CURLE_UPLOAD_FAILED: {
            // The name the server refused, which may be the temporary one.
            const std::string stored = a.transcript.argumentOf("STOR");
            return Cause(a, code,
                         "the server refused to store " +
                             Shown(stored.empty() ? r.remoteName : stored) + " in " +
                             Shown(r.directory),
                         {});
        }
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_FTP_ACCEPT_TIMEOUT:
        case CURLE_FTP_PORT_FAILED:
            return Cause(a, code,
                         "the server could not open the data connection back to this machine "
                         "(active mode)",
                         std::string("passive mode may help: ") + kToPassive);
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_CANT_GET_HOST:
            return Cause(a, code, "the server's passive-mode reply cannot be used", kToActive);
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl reports the server's 421 (service not available, the
            // connection closes) as a time-out; the server did answer.
            if (a.transcript.lastReply.rfind("421", 0) == 0) {
                return Cause(
                    a, code,
                    "the server at " + ServerText(a) + " closed the connection" +
                        (last == "AUTH" ? " when asked for TLS" : ""),
                    std::string("it may be busy or limit connections: try again later") +
                        (last == "AUTH" ? ", or ask the host whether it offers FTP over TLS" : ""));
            }
            return SharedCause(a, code,
                               a.active && loggedIn && dataStage
                                   ? std::string("The data connection may be blocked: passive "
                                                 "mode may help: ") +
                                         kToPassive
                                   : std::string(),
                               false);
        case CURLE_WEIRD_SERVER_REPLY:
            return Cause(a, code,
                         "the server at " + ServerText(a) + " does not answer as an " +
                             UploadKindName(a.target.kind) + " server should",
                         "check the port and the kind written in the FTP host");
        case CURLE_READ_ERROR:
            return "the local file " + Shown(r.localPath) + " could not be read to the end";
        default:
            break;
    }
    // A data connection that broke in active mode: over TLS libcurl's active
    // mode is known to fail where passive works.
    return SharedCause(
        a, code,
        a.active && dataStage
            ? std::string("The data connection failed in active mode: passive mode may "
                          "help: ") +
                  kToPassive
            : std::string());
}

// The cause, naming the step for a log-in check that got as far as the data
// connection: there the log-in and the directory are known to be right.
std::string StepCause(const Attempt& a, CURLcode code) {
    if (a.job == Job::LoginCheck && a.target.kind != UploadKind::Sftp && LoggedIn(a.transcript) &&
        AtDataStage(a.transcript)) {
        return "logged in and changed to " + Shown(a.request->directory) +
               ", but the data connection an upload needs failed: " + CauseOf(a, code);
    }
    return CauseOf(a, code);
}

// The cause of a failed step, made from what its transfer reported, as
// UploadFailureCause makes it of any report.
std::string FailureCause(const Attempt& a, CURLcode code) {
    if (!a.refused.empty()) {
        return a.refused;
    }
    TransferReport report;
    report.code = code;
    report.errorText = a.error;
    report.lines = a.transcript.lines;
    report.osErrno = a.osErrno;
    report.hostKeyChanged = a.hostKey.changed;
    report.hostKeyOtherType = a.hostKey.otherType;
    report.hostKeyCause = a.hostKey.pinCause;
    return UploadFailureCause(*a.request, a.job == Job::LoginCheck, report);
}

// Refuses what must never reach the server or libcurl.
std::string InputProblem(const UploadRequest& r, Job job) {
    struct Field {
        const char* name;
        const std::string* text;
    };
    const Field fields[] = {
        {"FTP host", &r.host},
        {"Login", &r.user},
        {"Password", &r.password},
        {"FTP directory", &r.directory},
        {"CA file", &r.caFile},
        {"Key file", &r.keyFile},
        {"the remote file name", &r.remoteName},
        {"the local file path", &r.localPath},
        {"the known_hosts path", &r.knownHostsPath},
    };
    for (const auto& field : fields) {
        if (!IsSafeCommandText(*field.text)) {
            return std::string(field.name) +
                   " holds a line break or a NUL character; remove it (nothing was sent)";
        }
    }
    if (r.directory.empty()) {
        return "FTP directory is empty; write the directory that receives the file (/ for the "
               "top directory)";
    }
    if (job == Job::Upload && r.remoteName.empty()) {
        return "no remote file name was given";
    }
    return {};
}

// libcurl and its TLS and SSH libraries read these files by name, where the
// abort switch cannot reach them: only a regular file of a bounded size goes
// there, checked without waiting on a FIFO or a device.
bool CanRead(const std::string& path, std::string& why) {
    why = RegularFileProblem(path, kMaxLocalFileBytes);
    return why.empty();
}

// The local file, opened without waiting; nothing with why set when it is no
// regular file or cannot be read.
File OpenLocalFile(const std::string& path, std::string& why) {
    struct stat info {};
    const int fd = OpenRegularFile(path, info, &why);
    if (fd < 0) {
        return File();
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxLocalFileBytes) {
        why = "it is larger than " + std::to_string(kMaxLocalFileBytes / 1024) + " KiB";
        ::close(fd);
        return File();
    }
    File file(::fdopen(fd, "rb"));
    if (!file) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

void SetCommonOptions(CURL* h, Attempt& a, const TransferLimits& limits) {
    SetCredential(h, a, CURLOPT_USERNAME, a.request->user, "Login");
    // A direct connection whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    ApplyTimeBounds(h, limits);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, a.error);
    // The server's replies, for the cause; nothing is printed.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &a.transcript);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
}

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

// A server that repeats the password in a reply must not get it into the log.
UploadResult WithoutPassword(UploadResult result, const std::string& password) {
    result.cause = WithoutSecret(std::move(result.cause), password);
    result.notice = WithoutSecret(std::move(result.notice), password);
    return result;
}

// The name a file travels under until it is whole on the server: in the same
// directory, so that the rename replaces the published file at once. One name,
// not one per upload: what a cut-short upload left is replaced by the next.
std::string TemporaryName(const std::string& remoteName) {
    return remoteName + ".part";
}

// SFTP: where the published file waits while the new one takes its name, on
// servers whose rename does not replace a file (OpenSSH's). An upload cut off
// in between leaves it there, and the next upload puts it back first.
std::string AsideName(const std::string& remoteName) {
    return remoteName + ".prev";
}

// The name the log-in check asks the mode change of; it is not meant to exist.
const char* const kModeProbeName = "quorvel-mode-check.absent";

// One connection's worth of the work, each on a handle and a connection of its
// own (a step after a failure starts from a clean session and directory).
enum class Step {
    Check,            // log in, change directory, list it (storing nothing)
    StoreTemporary,   // store under the temporary name, rename it over the file
    StoreInPlace,     // store under the file's own name, drop the temporary one
    RemoveTemporary,  // remove what a failed store left
};

bool Append(CurlSlist& list, const std::string& command) {
    curl_slist* grown = curl_slist_append(list.get(), command.c_str());
    if (grown == nullptr) {
        return false;
    }
    (void)list.release();
    list.reset(grown);
    return true;
}

// Runs one step. file is the local file, rewound, for the storing steps.
CURLcode PerformStep(Attempt& a, Step step, const TransferLimits& limits, std::FILE* file) {
    const UploadRequest& r = *a.request;
    const bool sftp = a.target.kind == UploadKind::Sftp;
    const std::string temporary = TemporaryName(r.remoteName);
    const bool stores = step == Step::StoreTemporary || step == Step::StoreInPlace;
    // A fresh transcript, still watching for the password.
    a.transcript = Transcript{};
    a.transcript.password = &r.password;
    a.error[0] = '\0';
    a.osErrno = 0;
    a.readStarted = false;
    a.refused.clear();

    // The URL carries the server and the path only; user and password go
    // through their own options and never appear in a URL.
    std::string url = (a.target.kind == UploadKind::FtpImplicitTls ? "ftps://"
                       : sftp                                      ? "sftp://"
                                                                   : "ftp://") +
                      a.target.hostForUrl + ":" + std::to_string(a.target.port);
    const std::string storedName = step == Step::StoreTemporary ? temporary : r.remoteName;
    CurlSlist before;
    CurlSlist after;
    bool built = true;
    if (sftp) {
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
    } else {
        url += '/';
        if (stores) {
            url += PercentEncode(storedName);
        }
        built = Append(before, "CWD " + r.directory);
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
    }
    if (!built) {
        return CURLE_OUT_OF_MEMORY;
    }

    EnsureCurlInitialised();
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        return CURLE_OUT_OF_MEMORY;
    }
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    SetCommonOptions(h, a, limits);
    if (sftp) {
        SetSftpOptions(h, a);
    } else {
        SetFtpOptions(h, a, limits);
    }
    if (!a.refused.empty()) {
        return CURLE_BAD_FUNCTION_ARGUMENT;  // never a log-in without its credential
    }
    if (before) {
        curl_easy_setopt(h, CURLOPT_QUOTE, before.get());
    }
    if (after) {
        curl_easy_setopt(h, CURLOPT_POSTQUOTE, after.get());
    }
    TextUpload text{file, false, &a.readStarted};
    RawUpload raw{file, &a.readStarted};
    if (stores) {
        std::rewind(file);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        if (sftp) {
            curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadAsIs);
            curl_easy_setopt(h, CURLOPT_READDATA, &raw);
        } else {
            // Text mode, type A.
            curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadAsText);
            curl_easy_setopt(h, CURLOPT_READDATA, &text);
        }
    } else if (step == Step::RemoveTemporary && !sftp) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // A listing of the directory: over FTP it opens the data connection an
        // upload uses (PORT or PASV, and PROT P over TLS); the names are
        // dropped.
        curl_easy_setopt(h, CURLOPT_DIRLISTONLY, sftp ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    }
    // CURLE_OK only once the server has confirmed the store (226 or 250 over
    // FTP, the status of every write and of the close over SFTP) and every
    // command after it that must not fail.
    const CURLcode code = PerformTransfer(h);
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &a.osErrno);
    // The connection (with its QUIT) goes with the handle.
    easy.reset();
    return code;
}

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

// Stores the file so that the published one is never cut short: under the
// temporary name first, made readable, then renamed over it. A server that
// refuses the temporary store, the mode or the rename gets the file written
// in place (and the user is told, with its reply); a store that failed
// takes its temporary file with it where the server lets it. A refusal never
// removes the published file.
UploadResult Publish(Attempt& a, const TransferLimits& limits, std::FILE* file) {
    const bool sftp = a.target.kind == UploadKind::Sftp;
    const std::string published = Shown(a.request->remoteName);
    const std::string temporary = Shown(TemporaryName(a.request->remoteName));
    CURLcode code = PerformStep(a, Step::StoreTemporary, limits, file);
    if (code == CURLE_OK) {
        return UploadResult{true, {}, ModeNotice(a)};
    }
    // The commands after the store are the only quote commands that can fail
    // once the directory was entered.
    const bool renameRefused =
        code == CURLE_QUOTE_ERROR &&
        (sftp ? a.readStarted
              : a.transcript.lastCommand == "RNFR" || a.transcript.lastCommand == "RNTO");
    const bool modeRefused =
        !sftp && code == CURLE_QUOTE_ERROR && a.transcript.lastCommand == "SITE";
    const bool storeRefused = !sftp && TemporaryStoreRefused(a, code);
    if (!renameRefused && !modeRefused && !storeRefused) {
        const std::string cause = FailureCause(a, code);
        const bool leftSomething = sftp ? a.readStarted : a.transcript.sent("STOR");
        if (leftSomething && code != CURLE_ABORTED_BY_CALLBACK) {
            (void)PerformStep(a, Step::RemoveTemporary, limits, nullptr);
        }
        return Failed(cause);
    }
    const std::string refusal = sftp ? ErrorText(a, code) : Quoted(a.transcript.lastReply);
    // Over SFTP the mode is set before the renames: a server that refuses it
    // would otherwise publish the file with its umask's mode. Written in
    // place, the published file keeps the mode it has.
    const bool sftpModeRefused = sftp && Mentions(a.error, "SFTP stats");
    // What was given up and why, said once.
    std::string said;
    std::string written = "so it was written in place";
    if (sftpModeRefused) {
        said = "the SFTP server refused to make " + temporary +
               " readable for all (mode 644): " + refusal;
    } else if (modeRefused) {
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
        if (!sftp && !storeRefused) {
            (void)PerformStep(a, Step::RemoveTemporary, limits, nullptr);
        }
        return Failed(cause);
    }
    if (sftpModeRefused) {
        return UploadResult{true,
                            {},
                            said + "; so " + published +
                                " was written in place and keeps its own mode, where a failed "
                                "upload can leave it cut short; if the web site cannot read it, "
                                "set its mode to 644 with the host's file manager"};
    }
    return UploadResult{
        true,
        {},
        Joined(said + "; " + written + ", where a failed upload can leave it cut short",
               modeRefused ? std::string() : ModeNotice(a))};
}

UploadResult Run(const UploadRequest& r, const TransferLimits& limits, Job job) {
    // Everything is checked before a byte is sent.
    std::string cause = InputProblem(r, job);
    if (!cause.empty()) {
        return Failed(cause);
    }
    Attempt a;
    a.job = job;
    a.request = &r;
    a.transcript.password = &r.password;
    if (!ParseUploadTarget(r.host, a.target, cause)) {
        return Failed(cause);
    }
    if (IsReservedInvalidHost(a.target.hostName)) {
        return Failed("the FTP host " + a.target.hostName +
                      " is a placeholder that never resolves; write your FTP server's name");
    }
    const bool sftp = a.target.kind == UploadKind::Sftp;
    a.active = ActiveMode(a.target, r);
    std::string why;
    if (IsTlsKind(a.target.kind) && !r.caFile.empty() && !CanRead(r.caFile, why)) {
        return Failed("the CA file " + Shown(r.caFile) + " cannot be read: " + why +
                      "; check CA file (nothing was sent)");
    }
    if (sftp && !r.keyFile.empty() && !CanRead(r.keyFile, why)) {
        return Failed("the key file " + Shown(r.keyFile) + " cannot be read: " + why +
                      "; check Key file (nothing was sent)");
    }
    if (sftp) {
        if (r.knownHostsPath.empty()) {
            return Failed(
                "no file of trusted SFTP servers is known, so the server cannot be "
                "checked (nothing was sent)");
        }
        if (!PrepareKnownHosts(r.knownHostsPath, cause)) {
            return Failed(cause + " (nothing was sent)");
        }
        a.hostKey.path = r.knownHostsPath;
        a.hostKey.name = KnownHostsName(a.target.hostName, a.target.port);
    }
    // The local file is opened first: when it cannot be read there is nothing
    // to store, and the server is not contacted at all.
    File file;
    if (job == Job::Upload) {
        file = OpenLocalFile(r.localPath, why);
        if (!file) {
            return Failed("the local file " + Shown(r.localPath) + " cannot be read: " + why +
                          " (nothing was sent)");
        }
    }

    if (job == Job::LoginCheck) {
        const CURLcode code = PerformStep(a, Step::Check, limits, nullptr);
        return code == CURLE_OK ? UploadResult{true, {}, ModeCheckNotice(a)}
                                : Failed(FailureCause(a, code));
    }
    return Publish(a, limits, file.get());
}

}  // namespace

UploadResult EnvoyerFichierFtp(const UploadRequest& request, const TransferLimits& limits) {
    return WithoutPassword(Run(request, limits, Job::Upload), request.password);
}

UploadResult CheckLogin(const UploadRequest& request, const TransferLimits& limits) {
    return WithoutPassword(Run(request, limits, Job::LoginCheck), request.password);
}

std::string UploadFailureCause(const UploadRequest& request, bool loginCheck,
                               const TransferReport& report) {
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
