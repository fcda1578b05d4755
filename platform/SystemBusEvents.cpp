// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemBusEvents.h"

#include "base/Catalogue.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Each service's names serve twice: listen() matches its signals by them, and askWhoIsThere() asks
// by the same bus name whether it has an owner. logind's interface name differs from its bus name,
// while NetworkManager uses one string for both, so kNetworkManager is passed as sender and as
// interface.
constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";
constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";

void ToStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

}  // namespace

// The connection starts in the body, when every member is already initialised, because both
// callbacks use them: noteOnce() needs note_ and noted_, listen() needs the match count and the
// owner entries. An empty note falls back to standard error, so note_ can be called without a
// check.
SystemBusEvents::SystemBusEvents(EventLoop& loop, const std::string& address, Note note)
    : connection_(loop, address), note_(note ? std::move(note) : Note(ToStandardError)) {
    connection_.start([this] { listen(); },
                      [this](BusConnection::Trouble trouble, const std::string& why) {
                          // All three cases go through noteOnce(), so a bus lost after an earlier
                          // note, say about a service without an owner, adds no second one.
                          switch (trouble) {
                              case BusConnection::Trouble::Unreachable:
                                  noteOnce(TrArgs(
                                      "no system bus (%1); checks follow the interval only, not "
                                      "waking from sleep or the network coming back",
                                      {TrCause(why)}));
                                  break;
                              case BusConnection::Trouble::Silent:
                                  noteOnce(TrArgs(
                                      "the system bus does not answer (%1); checks follow the "
                                      "interval only, not waking from sleep or the network "
                                      "coming back",
                                      {TrCause(why)}));
                                  break;
                              case BusConnection::Trouble::Lost:
                                  noteOnce(Tr(
                                      "the system bus went away; checks follow the interval only, "
                                      "not waking from sleep or the network coming back"));
                                  break;
                          }
                      });
}

// There is one handler, and a new one replaces the old. Network states heard before this call
// still update lastNetworkState_, so a 70 that came earlier is not reported when it is repeated
// afterwards.
void SystemBusEvents::subscribe(Handler handler) {
    // Events before this are dropped: no check would want them yet.
    handler_ = std::move(handler);
}

void SystemBusEvents::listen() {
    // The sender is part of the match, so the bus delivers only what the
    // name's owner sends; the signature is checked on each signal.
    const bool login = connection_.matchSignal(
        kLogin1, kLogin1Path, kLogin1Manager, "PrepareForSleep",
        [this](const BusMessage& signal) { onPrepareForSleep(signal); },
        [this](const BusMessage& reply) { onMatchAdded(reply); });
    const bool network = connection_.matchSignal(
        kNetworkManager, kNetworkManagerPath, kNetworkManager, "StateChanged",
        [this](const BusMessage& signal) { onStateChanged(signal); },
        [this](const BusMessage& reply) { onMatchAdded(reply); });
    // Both rules are attempted before this test, so a failure of the first does not skip the
    // second. The return leaves the owners unasked, as the single note is already spent.
    if (!login || !network) {
        noteOnce(
            Tr("cannot listen on the system bus (the match rules cannot be sent); checks follow "
               "the interval only, not waking from sleep or the network coming back"));
        return;
    }
    askWhoIsThere();
}

void SystemBusEvents::askWhoIsThere() {
    // Asked without waiting: a slow bus must not hold up the start.
    // Bounded by the connection's time-out for calls (BusConnection).
    owners_[0] = {kNetworkManager, "NetworkManager", false, false, {}};
    owners_[1] = {kLogin1, "logind", false, false, {}};
    // The lambda keeps a reference to the entry, which stays valid after the loop because owners_
    // is a member; a reference to a local copy would dangle by the time the reply comes.
    for (OwnerQuery& query : owners_) {
        std::vector<BusValue> name;
        name.push_back(BusValue::String(query.name));
        query.due = connection_.callMethod(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            std::move(name),
            [this, &query](const BusMessage& reply) { onNameHasOwner(query, reply); });
    }
}

// An error reply is not counted, so listening() stays false unless both rules were accepted.
void SystemBusEvents::onMatchAdded(const BusMessage& reply) {
    if (reply.type != BusMessage::Error) {
        ++matchesAdded_;
    }
}

// Each reply first settles its own entry, then looks at both. While the other entry is due nothing
// is said, so the last reply to arrive composes one note for the pair.
void SystemBusEvents::onNameHasOwner(OwnerQuery& asked, const BusMessage& reply) {
    asked.due = false;
    if (reply.type == BusMessage::Error) {
        // No answer in time, or a refusal: whether the service is there is
        // not known, and it is not said to be missing.
        const bool timedOut = reply.errorName == BusConnection::kNoReply ||
                              reply.errorName == "org.freedesktop.DBus.Error.Timeout";
        const std::string text = reply.firstString();
        // A time-out comes first, then the bus's own text, then a general phrase for an error
        // without text. The division drops fractions: a count of 2500 would read as 2 s.
        asked.unanswered =
            timedOut        ? CauseText("within %1 s",
                                        {std::to_string(BusConnection::kAnswerWithin.count() / 1000)})
            : !text.empty() ? text
                            : CauseText("an error");
    } else if (reply.body.empty() || reply.body[0].signature != "b") {
        asked.unanswered = CauseText("an answer that is not a yes or no");
    } else {
        // The boolean is read through number, where 0 means that the name has no owner.
        asked.missing = reply.body[0].number == 0;
    }
    std::string missing;
    std::string unanswered;
    std::string why;
    int count = 0;
    int unansweredCount = 0;
    for (const OwnerQuery& each : owners_) {
        if (each.due) {
            return;  // the other answer is still to come
        }
        if (!each.unanswered.empty()) {
            // The post-increment puts the joining word only before the second label. The first
            // cause found is kept for both.
            unanswered += (unansweredCount++ == 0 ? "" : Tr(" and ")) + std::string(each.label);
            if (why.empty()) {
                why = each.unanswered;
            }
        } else if (each.missing) {
            missing += (count++ == 0 ? "" : Tr(" and ")) + std::string(each.label);
        }
    }
    // Unanswered queries win over missing services: if NetworkManager timed out and logind has no
    // owner, the note names NetworkManager alone.
    if (unansweredCount > 0) {
        noteOnce(unansweredCount == 2
                     ? TrArgs("the system bus did not answer whether %1 are on it (%2); checks "
                              "follow the interval only, not waking from sleep or the network "
                              "coming back",
                              {unanswered, TrCause(why)})
                     : TrArgs("the system bus did not answer whether %1 is on it (%2); checks "
                              "follow the interval only, not waking from sleep or the network "
                              "coming back",
                              {unanswered, TrCause(why)}));
    } else if (count > 0) {
        noteOnce(count == 2 ? TrArgs("%1 not on the system bus; without them some checks follow "
                                     "the interval only",
                                     {missing})
                            : TrArgs("%1 not on the system bus; without it some checks follow "
                                     "the interval only",
                                     {missing}));
    }
}

// The signal also comes with true, before the sleep, and that one is ignored. The signature test
// must stay first, since it guarantees that body[0] exists.
void SystemBusEvents::onPrepareForSleep(const BusMessage& signal) {
    if (signal.signature() == "b" && signal.body[0].number == 0 && handler_) {
        handler_(SystemEvent::ResumedFromSleep);
    }
}

void SystemBusEvents::onStateChanged(const BusMessage& signal) {
    if (signal.signature() != "u") {
        return;
    }
    const auto state = static_cast<std::uint32_t>(signal.body[0].number);
    // Only the step into 70 counts, so this must be worked out before lastNetworkState_ is
    // overwritten. The states 70, 70, 20, 70 report twice, at the first and the last; the first
    // counts because the member starts at 0.
    const bool back = state == kConnectedGlobal && lastNetworkState_ != kConnectedGlobal;
    lastNetworkState_ = state;
    if (back && handler_) {
        handler_(SystemEvent::NetworkBack);
    }
}

// One flag covers every kind of note for the object's whole life, so the first trouble is the one
// told. Setting it also makes joining() false, which ends the desktop's wait when the bus was
// given up.
void SystemBusEvents::noteOnce(const std::string& text) {
    if (!noted_) {
        noted_ = true;
        note_(text);
    }
}
