// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CheckNotifications.h"

#include "base/Catalogue.h"
#include "net/AddressRules.h"

namespace {

// A cause as the sentence that follows another: a capital first, a full stop
// last. The upload's causes are written to follow a colon in a log line.
std::string AsSentence(std::string cause) {
    // Only an ASCII a to z is raised, so a cause that begins with a digit, a capital or a
    // multi-byte UTF-8 letter keeps its first byte. "login refused" becomes "Login refused."
    if (!cause.empty() && cause[0] >= 'a' && cause[0] <= 'z') {
        cause[0] = static_cast<char>(cause[0] - 'a' + 'A');
    }
    // A cause that already ends in a mark of its own gets no second one, and an empty cause stays
    // empty rather than becoming a lone full stop.
    if (!cause.empty() && cause.back() != '.' && cause.back() != '!' && cause.back() != '?') {
        cause += '.';
    }
    return cause;
}

}  // namespace

std::string CheckNotifications::ShownAddress(const std::string& fetched) {
    return TrimmedAnswer(fetched);
}

// With an empty target_ the body passes unchanged; with "dns" and "It works." it becomes "dns: It
// works."
std::string CheckNotifications::ofTarget(const std::string& body) const {
    return target_.empty() ? body : TrArgs("%1: %2", {target_, body});
}

void CheckNotifications::send(const std::string& title, const std::string& body) {
    // Callers update the part's outcome and address themselves, so being switched off drops the
    // message and nothing else.
    if (enabled_) {
        notifier_.notify({title, body});
    }
}

bool CheckNotifications::firstFailure() {
    // The old outcome must be read before the next line overwrites it. fetchFailed and
    // uploadFailed share this record, so a failed fetch followed by a failed upload of the same
    // part gives one notification.
    const bool first = part().last != Outcome::Failing;
    part().last = Outcome::Failing;
    return first;
}

void CheckNotifications::fetchFailed(const std::string& cause) {
    if (firstFailure()) {
        send(Tr("Quorvel: check failed"), TrCause(cause));
    }
}

void CheckNotifications::addressConfirmed(const std::string& address) {
    // Taken before the outcome is reset; afterwards the recovery could no longer be told from an
    // ordinary quiet check.
    const bool wasFailing = part().last == Outcome::Failing;
    part().last = Outcome::Working;
    part().known = ShownAddress(address);
    if (wasFailing) {
        send(Tr("Quorvel: working again"),
             TrArgs("The check works again. The public address is %1.", {part().known}));
    }
}

void CheckNotifications::addressPublished(const std::string& address) {
    // Both sides of the comparison are trimmed, so a line end after the fetched address does not
    // count as a change.
    const std::string shown = ShownAddress(address);
    if (shown == part().known) {
        // The same address again (a pending upload that went out at last): no
        // change to tell, at most that things work again.
        addressConfirmed(address);
        return;
    }
    part().last = Outcome::Working;
    // A copy, because known is overwritten on the next line and the text still needs the previous
    // address.
    const std::string old = part().known;
    part().known = shown;
    // Without an earlier address there is no "from" to name, so the text gives the new one alone.
    if (old.empty()) {
        send(Tr("Quorvel: public address published"),
             ofTarget(TrArgs("The public address %1 was published.", {shown})));
        return;
    }
    send(Tr("Quorvel: new public address"),
         ofTarget(
             TrArgs("The public address changed from %1 to %2 and was published.", {old, shown})));
}

void CheckNotifications::uploadFailed(const std::string& address, const std::string& cause) {
    // The call also records the failure, so it has to run even when nothing is sent.
    if (!firstFailure()) {
        return;
    }
    // known is left as it was, since the upload did not go through. If it holds A and the upload
    // of B fails, a later publication of B is still told as a change from A to B.
    const std::string shown = ShownAddress(address);
    std::string body =
        part().known.empty() || part().known == shown
            ? TrArgs("The public address %1 was not published.", {shown})
            : TrArgs("The public address changed from %1 to %2 but was not published.",
                     {part().known, shown});
    if (!cause.empty()) {
        body += " " + AsSentence(TrCause(cause));
    }
    if (!target_.empty()) {
        send(Tr("Quorvel: publication failed"), ofTarget(body));
        return;
    }
    send(Tr("Quorvel: upload failed"), body);
}
