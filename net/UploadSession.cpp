// SPDX-License-Identifier: GPL-3.0-or-later
// The upload's libcurl steps, shared by every kind. One handle per step;
// nothing is kept between calls but the pinned SFTP host keys.

#include "net/UploadSession.h"
#include "base/Catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/FileIO.h"
#include "net/KnownHosts.h"
#include "net/TransferCause.h"

namespace upload_steps {

namespace {

// A CR or LF would end an FTP command line early and start another one of the
// text's choosing; a NUL would cut the text short.
bool IsSafeCommandText(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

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
            return CauseText(
                "%1 holds a line break or a NUL character; remove it (nothing was sent)",
                {field.name});
        }
    }
    if (r.directory.empty()) {
        return CauseText(
            "FTP directory is empty; write the directory that receives the file (/ for the "
            "top directory)");
    }
    if (job == Job::Upload && r.remoteName.empty()) {
        return CauseText("no remote file name was given");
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

}  // namespace

UploadResult Failed(std::string cause) {
    return UploadResult{false, std::move(cause)};
}

// A text from a peer as it may stand in a one-line cause: its control bytes
// made visible (net/TransferCause.h), without the blanks at its end.
std::string Printable(std::string text, size_t limit) {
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

bool Mentions(const char* text, const char* word) {
    return std::strstr(text, word) != nullptr;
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

bool Append(CurlSlist& list, const std::string& command) {
    curl_slist* grown = curl_slist_append(list.get(), command.c_str());
    if (grown == nullptr) {
        return false;
    }
    (void)list.release();
    list.reset(grown);
    return true;
}

bool Prepare(const UploadRequest& r, Job job, Attempt& a, File& file, UploadResult& refusal) {
    auto refuse = [&refusal](std::string cause) {
        refusal = Failed(std::move(cause));
        return false;
    };
    // Everything is checked before a byte is sent.
    std::string cause = InputProblem(r, job);
    if (!cause.empty()) {
        return refuse(cause);
    }
    a.job = job;
    a.request = &r;
    a.transcript.password = &r.password;
    if (!ParseUploadTarget(r.host, a.target, cause)) {
        return refuse(cause);
    }
    if (IsReservedInvalidHost(a.target.hostName)) {
        return refuse(CauseText(
            "the FTP host %1 is a placeholder that never resolves; write your FTP server's name",
            {a.target.hostName}));
    }
    const bool sftp = a.target.kind == UploadKind::Sftp;
    a.active = ActiveMode(a.target, r);
    std::string why;
    if (IsTlsKind(a.target.kind) && !r.caFile.empty() && !CanRead(r.caFile, why)) {
        return refuse(
            CauseText("the CA file %1 cannot be read: %2; check CA file (nothing was sent)",
                      {Shown(r.caFile), why}));
    }
    if (sftp && !r.keyFile.empty() && !CanRead(r.keyFile, why)) {
        return refuse(
            CauseText("the key file %1 cannot be read: %2; check Key file (nothing was sent)",
                      {Shown(r.keyFile), why}));
    }
    if (sftp) {
        if (r.knownHostsPath.empty()) {
            return refuse(
                CauseText("no file of trusted SFTP servers is known, so the server cannot be "
                          "checked (nothing was sent)"));
        }
        if (!PrepareKnownHosts(r.knownHostsPath, cause)) {
            return refuse(CauseText("%1 (nothing was sent)", {cause}));
        }
        a.hostKey.path = r.knownHostsPath;
        a.hostKey.name = KnownHostsName(a.target.hostName, a.target.port);
    }
    // The local file is opened first: when it cannot be read there is nothing
    // to store, and the server is not contacted at all.
    if (job == Job::Upload) {
        file = OpenLocalFile(r.localPath, why);
        if (!file) {
            return refuse(CauseText("the local file %1 cannot be read: %2 (nothing was sent)",
                                    {Shown(r.localPath), why}));
        }
    }

    return true;
}

// Runs one step. file is the local file, rewound, for the storing steps.
CURLcode PerformStep(Attempt& a, Step step, const TransferLimits& limits, std::FILE* file) {
    const UploadRequest& r = *a.request;
    const bool sftp = a.target.kind == UploadKind::Sftp;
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
    CurlSlist before;
    CurlSlist after;
    const bool built = sftp ? SftpStepCommands(a, step, url, before, after)
                            : FtpStepCommands(a, step, url, before, after);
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

}  // namespace upload_steps
