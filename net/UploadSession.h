// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The libcurl step machinery the FTP and the SFTP upload share (net/ModuleFtp,
// net/SftpUpload) and their causes are made from (net/UploadCause): one
// step is one session on a handle of its own, watched by a transcript of the
// protocol lines that never keeps the password. Internal to net/.

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "net/CurlSupport.h"
#include "net/NetLimits.h"
#include "net/UploadCause.h"
#include "net/UploadTarget.h"
#include "ports/TransferTypes.h"

namespace upload_steps {

enum class Job { Upload, LoginCheck };

// One connection's worth of the work, each on a handle and a connection of its
// own (a step after a failure starts from a clean session and directory).
enum class Step {
    Check,            // log in, change directory, list it (storing nothing)
    StoreTemporary,   // store under the temporary name, rename it over the file
    StoreInPlace,     // store under the file's own name, drop the temporary one
    RemoveTemporary,  // remove what a failed store left
};

UploadResult Failed(std::string cause);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A text from a peer as it may stand in a one-line cause: its control bytes
// made visible (net/TransferCause.h), without the blanks at its end.
std::string Printable(std::string text, size_t limit = 200);

// text with every copy of the password made "****". Done before a peer's text
// is made printable or cut, so that neither leaves a copy that is no longer
// found (a password with bytes outside ASCII, one cut at the limit).
std::string WithoutSecret(std::string text, const std::string& password);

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

// libcurl's debug callback: every protocol line into the Transcript at user.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user);

// The SFTP server's key against the pinned ones, as this program reads them.
struct HostKeyCheck {
    std::string path;
    std::string name;  // as in the file: "host" or "[host]:port"
    bool changed = false;
    bool otherType = false;  // the pins hold only keys of other types
    std::string pinCause;    // why a new key could not be pinned
};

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
                   const char* setting);

// Active mode (the server connects back) for plain FTP unless Passive says
// otherwise; passive over TLS, where libcurl's active mode is known to fail.
bool ActiveMode(const UploadTarget& target, const UploadRequest& r);

// "host:port" of the server, as causes name it.
std::string ServerText(const Attempt& a);

// libcurl's own text of the failure, without the password, as libcurl wrote
// it; empty when it said nothing of use.
std::string RawErrorText(const Attempt& a);

// The same, made visible, or the code's own text when it said nothing.
std::string ErrorText(const Attempt& a, CURLcode code);

// A reply as it stands before a "; what to do": without its own full stop.
std::string Quoted(std::string reply);

// A name from the settings (a directory, a file, a path) as a cause shows it.
std::string Shown(const std::string& name);

bool Mentions(const char* text, const char* word);

// The cause of a failed step, made from what its transfer reported, as
// UploadFailureCause makes it of any report.
std::string FailureCause(const Attempt& a, CURLcode code);

// A server that repeats the password in a reply must not get it into the log.
UploadResult WithoutPassword(UploadResult result, const std::string& password);

// The name a file travels under until it is whole on the server.
std::string TemporaryName(const std::string& remoteName);

bool Append(CurlSlist& list, const std::string& command);

// Everything checked before a byte is sent: the request's texts, the
// server's name, the CA, key and known-hosts files, and for an upload the
// local file, opened into file. a is set up for the steps; false with the
// refusal in refusal.
bool Prepare(const UploadRequest& r, Job job, Attempt& a, File& file, UploadResult& refusal);

// Runs one step. file is the local file, rewound, for the storing steps.
CURLcode PerformStep(Attempt& a, Step step, const TransferLimits& limits, std::FILE* file);

// What each kind adds to a step: the path after url's server, the commands
// before and after the transfer (false when memory ran out), its options.
bool FtpStepCommands(const Attempt& a, Step step, std::string& url, CurlSlist& before,
                     CurlSlist& after);
bool SftpStepCommands(const Attempt& a, Step step, std::string& url, CurlSlist& before,
                      CurlSlist& after);
void SetFtpOptions(CURL* h, Attempt& a, const TransferLimits& limits);
void SetSftpOptions(CURL* h, Attempt& a);

// Each kind's store of the file as published, after Prepare.
UploadResult PublishFtp(Attempt& a, const TransferLimits& limits, std::FILE* file);
UploadResult PublishSftp(Attempt& a, const TransferLimits& limits, std::FILE* file);

}  // namespace upload_steps
