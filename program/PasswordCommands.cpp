// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/PasswordCommands.h"

#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "app/FirstRun.h"
#include "app/Startup.h"
#include "app/StopSignals.h"
#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "base/TextOut.h"
#include "config/ConnectionSettings.h"
#include "config/DataPlace.h"
#include "config/ModuleINI.h"
#include "config/Settings.h"
#include "net/DnsUpdate.h"
#include "program/OneShot.h"

namespace {

// The keyring's own limit, so a password ReadPassword lets through is never longer than the
// keyring is said to take; the buffer, the length check and the message in ReadPassword all follow
// it.
constexpr std::size_t kPasswordMax = kKeyringPasswordMax;

// Turns the terminal's echo off while it lives.
class NoEcho {
  public:
    explicit NoEcho(int fd) : fd_(fd) {
        // When fd is no terminal or the change fails, active_ stays false and the destructor
        // leaves the terminal alone.
        if (::tcgetattr(fd_, &saved_) == 0) {
            termios quiet = saved_;
            // ECHONL goes too, so even the Enter key shows nothing. Line mode and signal keys keep
            // their settings: the terminal still hands over whole edited lines, and Ctrl+C still
            // raises its signal.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
            active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (active_) {
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        }
    }
    // A copy would put the saved settings back a second time, possibly while the original still
    // needs the echo off.
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Read covers both the end of the input and, with lineOnly, a finished line; it says nothing about
// the text being empty or well formed, which ReadPassword checks.
enum class Input { Read, TooLong, Failed };

// Reads fd into text until the end of the input (or, with lineOnly, the first
// LF); text never grows past its capacity, so no copy of it is left behind.
Input ReadInput(int fd, bool lineOnly, std::string& text) {
    // Password bytes pass through this stack buffer. Every way out of the loop is a break, so the
    // wipe after it is always reached; a return inside the loop would skip it.
    char buffer[256];
    Input input = Input::Read;
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
        // Without a stop descriptor, poll is given the first entry only, and the wait ends with
        // the input alone.
        const nfds_t count = StopSignalFd() >= 0 ? 2 : 1;
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            input = Input::Failed;
            break;
        }
        // Looked at before the read, so a stop wins when both descriptors are ready. Leaving
        // through the normal return also lets NoEcho's destructor give the terminal its echo back.
        if (count == 2 && watched[1].revents != 0) {
            input = Input::Failed;  // a stop signal: the command ends
            break;
        }
        // poll also wakes for a hang-up or an error on fd without POLLIN; the read then returns 0
        // or fails, and the branches below end the loop.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            input = Input::Failed;
            break;
        }
        // The end of the input is no failure: input stays Read, even when nothing at all came.
        if (n == 0) {
            break;
        }
        std::string_view got(buffer, static_cast<std::size_t>(n));
        // With lineOnly, "abc\ndef" gives lf = 3, so "abc" is kept and the rest dropped. Without
        // an LF, lf is npos and substr keeps the whole chunk.
        const std::size_t lf = lineOnly ? got.find('\n') : std::string_view::npos;
        got = got.substr(0, lf);
        // Tested before the append, because growing the string would move it to a new buffer and
        // free the old one with the password still in it. The caller must therefore reserve the
        // room first; a chunk that does not fit is left out whole.
        if (text.size() + got.size() > text.capacity()) {
            input = Input::TooLong;
            break;
        }
        text.append(got);
        if (lf != std::string_view::npos) {
            break;
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return input;
}

}  // namespace

std::optional<SecretText> ReadPassword(int fd, TextOut err, const std::string& prompt,
                                       std::string& problem) {
    std::string text;
    // The two extra bytes leave room for a CR LF after a password of the greatest length, since
    // piped input keeps its line end until it is stripped below.
    text.reserve(kPasswordMax + 2);  // one buffer, wiped below
    const bool terminal = ::isatty(fd) == 1;
    Input input = Input::Failed;
    if (terminal) {
        NoEcho quiet(fd);  // before the prompt: nothing typed after it is echoed
        err << prompt;
        err.flush();
        input = ReadInput(fd, true, text);
        // The typed Enter was not echoed, so the cursor still stands after the prompt; this moves
        // it on before any message.
        err << "\n";
    } else {
        input = ReadInput(fd, false, text);
    }
    // LF goes first, then CR, one of each at most: "abc\r\n" becomes "abc", while "abc\n\n" keeps
    // an LF and is refused below as several lines.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    std::optional<SecretText> password;
    // Failure comes first, since text may then hold only part of the input. The size is compared
    // again besides TooLong because reserve may give more capacity than asked, which lets a
    // slightly longer text through ReadInput.
    if (input == Input::Failed) {
        problem = Tr("no password was read (stopped, or standard input failed)");
    } else if (input == Input::TooLong || text.size() > kPasswordMax) {
        problem = TrArgs("standard input gave more than %1 bytes; give the password alone",
                         {std::to_string(kPasswordMax)});
    } else if (text.empty()) {
        // Input holding nothing but a line end arrives here too, as that was stripped above.
        problem = Tr("standard input gave no password; an empty password is never stored");
    } else if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        // The set of refused characters is given its length, 3, because a plain C string would end
        // at the NUL and not search for it.
        problem =
            Tr("standard input gave several lines or a NUL byte; give the password alone, on one "
               "line");
    } else {
        password.emplace(text);
    }
    // The checks above set problem instead of returning, so this wipe runs for refused input as
    // well as for an accepted password.
    WipeText(text);
    return password;
}

namespace {

// Takes the secret of server and login out of the keyring, stoppable by a
// signal. The exit status when the command ends here: stopped, none there
// (notFound said, 0) or the keyring failed; none when it was taken out.
std::optional<int> ForgetKeyringSecret(const std::string& server, const std::string& login,
                                       const std::string& notFound, TextOut out, TextOut err) {
    // Written on RunStoppable's worker and read here afterwards. RunStoppable returns only once
    // the work has ended, or else leaves the process, so no worker still uses this local.
    KeyringOutcome forgot;
    const int status = RunStoppable([&](const TransferAbort&) {
        forgot = ForgetKeyringPassword(server, login);
        // Returns 0 whatever the keyring answered, so a status other than 0 can only mean a stop;
        // the answer itself travels in forgot.
        return 0;
    });
    if (status != 0) {
        return status;  // stopped
    }
    // Tested before ok(), so that removing a secret that is not there counts as done: a second
    // --forget-password in a row also ends with 0.
    if (forgot.status == KeyringStatus::NotFound) {
        out << notFound << "\n";
        return 0;
    }
    if (!forgot.ok()) {
        err << "quorvel: " << TrCause(forgot.cause) << "\n";
        return kPasswordKeyringFailed;
    }
    // Nothing returned means the item was removed, and the caller goes on to say so.
    return std::nullopt;
}

// Puts secret into the keyring for server and login, stoppable by a signal,
// then wipes it: 0, or the exit status, its cause said.
int StoreKeyringSecret(const std::string& server, const std::string& login, SecretText& secret,
                       TextOut err) {
    KeyringOutcome stored;
    const int status = RunStoppable([&](const TransferAbort&) {
        stored = StoreKeyringPassword(server, login, secret.text(), KeyringUnlock::Prompt);
        // Here the keyring's failure does travel in the status, as 1; a stop gives 128 + the
        // signal, such as 130 for SIGINT (2).
        return stored.ok() ? 0 : kPasswordKeyringFailed;
    });
    // Only after RunStoppable, whose work reads the secret, and before the status is looked at, so
    // success and failure both wipe it. The caller's secret is spent from here on.
    secret.wipe();
    if (status != 0 && !stored.cause.empty()) {
        err << "quorvel: " << TrCause(stored.cause) << "\n";
    }
    return status;
}

// The secret of a DNS kind as the keyring keeps it: the item's server and
// login (what the target's look-up asks), and where the settings file holds it.
struct KeptSecret {
    std::string server;
    std::string login;
    const char* section;  // "Dyndns2", "DNS update"
    const char* fileKey;  // the line that goes once the keyring holds it
    // Serves only the forget message, which warns when the settings still point to the keyring.
    bool inKeyring;       // the section says Keyring=Vrai already
};

// The dyndns2 password or the TSIG key secret into the keyring, or out of it.
int RunKeptSecretCommand(RunMode mode, SecretOwner owner, const ProgramLocation& where, int fd,
                         TextOut out, TextOut err) {
    // Ftp is handled by the caller; any owner other than Dyndns2 is taken as the DNS update key
    // here, so a new SecretOwner value would need its own case.
    const bool dyndns2 = owner == SecretOwner::Dyndns2;
    const std::string path = where.configPath();
    // Both modes need the file, because the server and login that name the keyring item are read
    // from it.
    if (!IsRegularFile(path)) {
        err << "quorvel: "
            << (dyndns2
                    ? TrArgs("no settings file at %1; set [Dyndns2] Server and Login first", {path})
                    : TrArgs("no settings file at %1; set [DNS update] Server and Key name "
                             "first",
                             {path}))
            << "\n";
        return kPasswordSettingsUnusable;
    }
    const Settings read = ReadSettings(where);
    KeptSecret kept{};
    if (dyndns2) {
        const Dyndns2Settings& settings = read.dyndns2;
        kept = {settings.server, settings.login, "Dyndns2", "Password",
                settings.passwordInKeyring()};
    } else {
        const DnsUpdateSettings& settings = read.dnsUpdate;
        // An empty server stays empty instead of going through DnsKeyringServer, so the check
        // below can refuse it.
        kept = {settings.server.empty() ? std::string() : DnsKeyringServer(settings.server),
                settings.keyName, "DNS update", "Key secret", settings.secretInKeyring()};
    }
    if (kept.server.empty() || kept.login.empty()) {
        err << "quorvel: "
            << (dyndns2 ? TrArgs("[Dyndns2] Server and Login in %1 are empty; set them first, the "
                                 "keyring keeps the password for that server and login",
                                 {path})
                        : TrArgs("[DNS update] Server and Key name in %1 are empty; set them "
                                 "first, the keyring keeps the key secret for that server and key",
                                 {path}))
            << "\n";
        return kPasswordSettingsUnusable;
    }
    // For prompts and messages only; the keyring calls take server and login separately.
    const std::string account = KeyringAccount(kept.server, kept.login);
    // This branch ends the command without writing to the settings file: Keyring=Vrai stays as it
    // was, hence the reminder below.
    if (mode == RunMode::ForgetPassword) {
        if (const std::optional<int> ended = ForgetKeyringSecret(
                kept.server, kept.login,
                dyndns2
                    ? TrArgs("The keyring held no dyndns2 password for %1; nothing "
                             "removed.",
                             {account})
                    : TrArgs("The keyring held no key secret for %1; nothing removed.", {account}),
                out, err)) {
            return *ended;
        }
        out << (dyndns2
                    ? TrArgs("The dyndns2 password for %1 is no longer in the keyring.", {account})
                    : TrArgs("The key secret for %1 is no longer in the keyring.", {account}));
        if (kept.inKeyring) {
            out << " "
                << (dyndns2 ? Tr("The updates need it again: quorvel --store-password dyndns2.")
                            : Tr("The updates need it again: quorvel --store-password "
                                 "dns-update."));
        }
        out << "\n";
        return 0;
    }

    std::string problem;
    std::optional<SecretText> secret =
        ReadPassword(fd, err,
                     dyndns2 ? TrArgs("dyndns2 password for %1: ", {account})
                             : TrArgs("DNS update key secret for %1: ", {account}),
                     problem);
    if (!secret) {
        err << "quorvel: " << problem << "\n";
        return kPasswordNotRead;
    }
    // A secret the update could not sign with is refused here, not at the
    // first publication; what was given is never shown.
    if (!dyndns2 && !IsBase64Secret(secret->text())) {
        secret->wipe();
        err << "quorvel: "
            << Tr("the key secret given is not base64; give it as the server's key file gives it "
                  "(the secret of tsig-keygen or keymgr), on one line")
            << "\n";
        return kPasswordNotRead;
    }
    // The keyring comes before the file. If storing fails or is stopped, the file still has its
    // secret; in the opposite order, a failure could lose the only copy.
    if (const int status = StoreKeyringSecret(kept.server, kept.login, *secret, err); status != 0) {
        return status;
    }
    // The file no longer holds the secret: one replacement of it, every
    // other byte and its mode kept.
    if (!EcrireINI(where, {{kept.section, "Keyring", YesNo::WordFor(true)}},
                   {{kept.section, kept.fileKey}})) {
        err << "quorvel: "
            << TrArgs(
                   "the secret is in the keyring, but %1 could not be written; set [%2] "
                   "Keyring=Vrai there and remove its %3 line",
                   {path, kept.section, kept.fileKey})
            << "\n";
        // The secret is stored by now, yet the status is 3: the settings do not point to the
        // keyring until the file is changed by hand as the message says.
        return kPasswordSettingsUnusable;
    }
    out << (dyndns2 ? TrArgs("The dyndns2 password for %1 is in the keyring; %2 no longer holds "
                             "it.",
                             {account, path})
                    : TrArgs("The key secret for %1 is in the keyring; %2 no longer holds it.",
                             {account, path}))
        << "\n";
    return 0;
}

}  // namespace

int RunPasswordCommand(RunMode mode, const ProgramLocation& where, int fd, TextOut out, TextOut err,
                       SecretOwner owner) {
    // The other two owners share one path with their own sections; what follows is the FTP
    // password alone, in the same order: settings, forget or read, keyring, file.
    if (owner != SecretOwner::Ftp) {
        return RunKeptSecretCommand(mode, owner, where, fd, out, err);
    }
    const std::string path = where.configPath();
    if (!IsRegularFile(path)) {
        err << "quorvel: "
            << TrArgs(
                   "no settings file at %1; set the FTP server and login first (run quorvel "
                   "once, or write the file)",
                   {path})
            << "\n";
        return kPasswordSettingsUnusable;
    }
    const ConnectionSettings settings = ReadConnectionSettings(where);
    // The placeholders are refused like empty values, or the password would be kept under a server
    // and login that are not the user's.
    if (settings.ftpHost.empty() || settings.login.empty() || StillHoldsPlaceholders(settings)) {
        err << "quorvel: "
            << TrArgs(
                   "[FTP] Domain Name and Login in %1 are empty or the first-run placeholders; "
                   "set them first, the keyring keeps the password for that server and login",
                   {path})
            << "\n";
        return kPasswordSettingsUnusable;
    }
    const std::string account = settings.login + "@" + settings.ftpHost;
    if (mode == RunMode::ForgetPassword) {
        if (const std::optional<int> ended = ForgetKeyringSecret(
                settings.ftpHost, settings.login,
                TrArgs("The keyring held no password for %1; nothing removed.", {account}), out,
                err)) {
            // Also taken when the keyring held nothing; the status is then 0 and the message is
            // already out.
            return *ended;
        }
        out << TrArgs("The password for %1 is no longer in the keyring.", {account});
        if (settings.passwordInKeyring()) {
            out << " "
                << Tr("The uploads need it again: quorvel --store-password, or the settings "
                      "window.");
        }
        out << "\n";
        return 0;
    }

    std::string problem;
    std::optional<SecretText> password =
        ReadPassword(fd, err, TrArgs("FTP password for %1: ", {account}), problem);
    if (!password) {
        err << "quorvel: " << problem << "\n";
        return kPasswordNotRead;
    }
    // As for the other secrets, the Password line is removed only once the keyring has the
    // password.
    if (const int status = StoreKeyringSecret(settings.ftpHost, settings.login, *password, err);
        status != 0) {
        return status;
    }
    // The file no longer holds the password: one replacement of it, every
    // other byte and its mode kept.
    if (!EcrireINI(where, {{"FTP", "Keyring", YesNo::WordFor(true)}}, {{"FTP", "Password"}})) {
        err << "quorvel: "
            << TrArgs(
                   "the password is in the keyring, but %1 could not be written; set [FTP] "
                   "Keyring=Vrai there and remove its Password line",
                   {path})
            << "\n";
        return kPasswordSettingsUnusable;
    }
    out << TrArgs("The password for %1 is in the keyring; %2 no longer holds it.", {account, path})
        << "\n";
    return 0;
}

int RunPasswordCommand(RunMode mode, SecretOwner owner) {
    const ProgramLocation where = PlaceFiles(stderr);
    // Binds the command to the real standard streams; the overload above takes the descriptor, the
    // outputs and the directory as arguments, so it can run on others.
    return RunPasswordCommand(mode, where, STDIN_FILENO, stdout, stderr, owner);
}
