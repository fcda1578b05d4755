// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CheckNotifications.h"

#include "base/Catalogue.h"
#include "net/AddressRules.h"

namespace {

// A cause as the sentence that follows another: a capital first, a full stop
// last. The upload's causes are written to follow a colon in a log line.
std::string AsSentence(std::string cause) {
    if (!cause.empty() && cause[0] >= 'a' && cause[0] <= 'z') {
        cause[0] = static_cast<char>(cause[0] - 'a' + 'A');
    }
    if (!cause.empty() && cause.back() != '.' && cause.back() != '!' && cause.back() != '?') {
        cause += '.';
    }
    return cause;
}

}  // namespace

std::string CheckNotifications::ShownAddress(const std::string& fetched) {
    return TrimmedAnswer(fetched);
}

std::string CheckNotifications::ofTarget(const std::string& body) const {
    return target_.empty() ? body : TrArgs("%1: %2", {target_, body});
}

void CheckNotifications::send(const std::string& title, const std::string& body) {
    if (enabled_) {
        notifier_.notify({title, body});
    }
}

bool CheckNotifications::firstFailure() {
    const bool first = part().last != Outcome::Failing;
    part().last = Outcome::Failing;
    return first;
}

void CheckNotifications::fetchFailed(const std::string& cause) {
    if (firstFailure()) {
        send("Quorvel: check failed", cause);
    }
}

void CheckNotifications::addressConfirmed(const std::string& address) {
    const bool wasFailing = part().last == Outcome::Failing;
    part().last = Outcome::Working;
    part().known = ShownAddress(address);
    if (wasFailing) {
        send("Quorvel: working again",
             "The check works again. The public address is " + part().known + ".");
    }
}

void CheckNotifications::addressPublished(const std::string& address) {
    const std::string shown = ShownAddress(address);
    if (shown == part().known) {
        // The same address again (a pending upload that went out at last): no
        // change to tell, at most that things work again.
        addressConfirmed(address);
        return;
    }
    part().last = Outcome::Working;
    const std::string old = part().known;
    part().known = shown;
    if (old.empty()) {
        send("Quorvel: public address published",
             ofTarget("The public address " + shown + " was published."));
        return;
    }
    send("Quorvel: new public address", ofTarget("The public address changed from " + old + " to " +
                                                 shown + " and was published."));
}

void CheckNotifications::uploadFailed(const std::string& address, const std::string& cause) {
    if (!firstFailure()) {
        return;
    }
    const std::string shown = ShownAddress(address);
    const std::string what =
        part().known.empty() || part().known == shown
            ? "The public address " + shown
            : "The public address changed from " + part().known + " to " + shown + " but";
    std::string body = what + " was not published.";
    if (!cause.empty()) {
        body += " " + AsSentence(cause);
    }
    if (!target_.empty()) {
        send(Tr("Quorvel: publication failed"), ofTarget(body));
        return;
    }
    send("Quorvel: upload failed", body);
}
