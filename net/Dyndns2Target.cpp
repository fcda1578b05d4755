// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/Dyndns2Target.h"

#include <ctime>
#include <optional>

#include "base/Catalogue.h"
#include "base/FileIO.h"
#include "net/Dyndns2Mark.h"
#include "net/TransferCause.h"

namespace {

// Publishes an address to a dyndns2 provider on a worker, with a mark file beside the address file
// as the memory between attempts. A publish reads the mark, lets NextDyndns2Step choose, sends a
// request only on Send, and then writes the mark that follows from the outcome. The other steps
// are answered from the mark without touching the network. The check goes another way: it tests
// the settings and the server, and neither reads nor writes a mark.
std::int64_t SystemNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The largest mark file read: a mark is a few hundred bytes.
constexpr std::size_t kMarkFileMax = 4096;

// No text and a text that is not a whole mark both come back as nullopt, which NextDyndns2Step
// answers with Send.
std::optional<Dyndns2Mark> ReadMark(const std::string& path) {
    const std::optional<std::string> text = ReadRegularFile(path, kMarkFileMax);
    return text ? ReadDyndns2Mark(*text) : std::nullopt;
}

// Hour and minute are enough, since the longest back-off is 60 minutes. When the time cannot be
// converted, the cause falls back to "later".
std::string LocalTime(std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm local{};
    char text[16] = {};
    if (localtime_r(&t, &local) == nullptr ||
        std::strftime(text, sizeof text, "%H:%M", &local) == 0) {
        return CauseText("later");
    }
    return CauseText("after %1", {text});
}

}  // namespace

std::string Dyndns2ServerHost(const std::string& server) {
    std::string_view rest(server);
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    // The path is cut before the user part is looked for, so an at sign inside a path or query is
    // not taken for one.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Never a user part: it may hold the log-in, or a password.
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    // A bracketed IPv6 host has colons of its own, so it is cut after the closing bracket:
    // "[::1]:8443" gives "[::1]". Any other host ends at the first colon, so "dyn.example:8443"
    // gives "dyn.example".
    if (!rest.empty() && rest.front() == '[') {
        rest = rest.substr(0, rest.find(']') + 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    const std::string_view host = rest.empty() ? std::string_view(server) : rest;
    return EscapeVisible(host, host.size());
}

// Address and family stay at their defaults here; requestFor fills them in for each publish.
Dyndns2Request Dyndns2RequestOf(const Dyndns2Settings& settings, KeyringUnlock unlock) {
    Dyndns2Request request;
    request.server = settings.server;
    request.hostnames = settings.hostname;
    request.login = settings.login;
    request.password = settings.password;
    request.passwordInKeyring = settings.passwordInKeyring();
    request.keyringUnlock = unlock;
    request.caFile = settings.caFile;
    return request;
}

std::string Dyndns2MarkPath(const std::string& addressFile) {
    const std::size_t slash = addressFile.rfind('/');
    const std::size_t dot = addressFile.rfind('.');
    // A dot counts as the start of an extension only after the last slash: "/a/ip.txt" has the
    // stem "/a/ip", while "/a.d/ip" is kept whole.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? addressFile.substr(0, dot)
                                 : addressFile;
    return stem + "." + kDyndns2TargetId + ".mark";
}

// An empty now falls back to the system clock; a caller can pass its own to control the time.
Dyndns2Target::Dyndns2Target(Dyndns2Request account, TransferWorker& worker, Now now)
    : account_(std::move(account)), worker_(worker), now_(now ? std::move(now) : Now(SystemNow)) {}

Dyndns2Request Dyndns2Target::requestFor(const AddressToPublish& what) const {
    Dyndns2Request request = account_;
    request.address = what.address;
    request.family = what.family;
    return request;
}

// True only for Send: up to date, blocked and waiting all owe nothing for now. The mark is read
// from disk on each call, on the calling thread.
bool Dyndns2Target::owes(const AddressToPublish& what) const {
    const Dyndns2Request request = requestFor(what);
    return NextDyndns2Step(ReadMark(Dyndns2MarkPath(what.localPath)), Dyndns2SettingsKey(request),
                           request.address, now_())
               .step == Dyndns2Step::Send;
}

void Dyndns2Target::publish(const AddressToPublish& what, Done done) {
    const Dyndns2Request request = requestFor(what);
    const std::string markPath = Dyndns2MarkPath(what.localPath);
    worker_.startTransfer(
        [request, markPath, now = now_]() {
            const std::optional<Dyndns2Mark> mark = ReadMark(markPath);
            const std::string key = Dyndns2SettingsKey(request);
            const Dyndns2Next next = NextDyndns2Step(mark, key, request.address, now());
            switch (next.step) {
                case Dyndns2Step::UpToDate:
                    // Counts as a success although nothing is sent: the mark says the server holds
                    // this address already.
                    return UploadResult{true, {}};
                case Dyndns2Step::Blocked:
                    return UploadResult{.ok = false,
                                        .cause = CauseText("%1 No update is sent until the "
                                                           "[Dyndns2] settings change.",
                                                           {next.cause}),
                                        .standing = true};
                case Dyndns2Step::Wait:
                    return UploadResult{.ok = false,
                                        .cause = CauseText("%1 Asked again %2.",
                                                           {next.cause, LocalTime(next.notBefore)}),
                                        .standing = true};
                case Dyndns2Step::Send:
                    break;
            }
            const Dyndns2Outcome outcome = Dyndns2Update(request);
            // The clock is asked a second time, so the back-off and the refresh count from the end
            // of the request, not its start. The mark read before the request goes in as the
            // earlier one, which lets the failures in a row add up.
            const Dyndns2Mark after = Dyndns2MarkAfter(mark, outcome, key, request.address, now());
            UploadResult result{outcome.done(), outcome.cause};
            // The mark is written after failures too, since a block or a wait rests on it. If the
            // write fails after a good update, the result stays ok and only carries a notice.
            if (!WriteFileAtomically(markPath, Dyndns2MarkText(after), NewFileMode::OwnerOnly) &&
                outcome.done()) {
                result.notice = CauseText(
                    "the dyndns2 mark %1 could not be written, so the next start asks the server "
                    "again",
                    {markPath});
            }
            return result;
        },
        std::move(done));
}

void Dyndns2Target::check(Done done) {
    worker_.startTransfer(
        [request = account_]() {
            // The settings are tested first, and the server is contacted only when they hold no
            // problem. No address is set in this request, as neither step needs one.
            std::string cause = Dyndns2SettingsProblem(request);
            if (cause.empty()) {
                cause = Dyndns2ServerAnswers(request);
            }
            UploadResult result{cause.empty(), cause};
            if (result.ok) {
                result.notice = CauseText(
                    "the dyndns2 server answers over verified TLS; the log-in is "
                    "proved only by the first update");
            }
            return result;
        },
        std::move(done));
}

std::string Dyndns2Target::name() const {
    return Dyndns2ServerHost(account_.server);
}

std::string Dyndns2Target::checkStep() const {
    return Tr("dyndns2 server");
}

std::string Dyndns2Target::checkPassed(const UploadResult& /*result*/) const {
    return TrArgs("%1 answers over verified TLS; the log-in is proved only by the first update",
                  {EscapeVisible(account_.server, account_.server.size())});
}

// These texts are returned as they stand, without the Tr lookup that checkStep uses.
std::string Dyndns2Target::entryText(bool ok) const {
    return ok ? "Dyndns2 OK" : "Erreur dyndns2 !";
}
