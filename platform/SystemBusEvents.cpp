// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SystemBusEvents.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";
constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";

constexpr const char* kWithoutEvents =
    "checks follow the interval only, not waking from sleep or the "
    "network coming back";

void ToStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

}  // namespace

SystemBusEvents::SystemBusEvents(EventLoop& loop, const std::string& address, Note note)
    : connection_(loop, address), note_(note ? std::move(note) : Note(ToStandardError)) {
    connection_.start(
        [this] { listen(); },
        [this](BusConnection::Trouble trouble, const std::string& why) {
            switch (trouble) {
                case BusConnection::Trouble::Unreachable:
                    noteOnce("no system bus (" + why + "); " + kWithoutEvents);
                    break;
                case BusConnection::Trouble::Silent:
                    noteOnce("the system bus does not answer (" + why + "); " + kWithoutEvents);
                    break;
                case BusConnection::Trouble::Lost:
                    noteOnce(std::string("the system bus went away; ") + kWithoutEvents);
                    break;
            }
        });
}

void SystemBusEvents::subscribe(Handler handler) {
    // Events before this are dropped: no check would want them yet.
    handler_ = std::move(handler);
}

void SystemBusEvents::listen() {
    sd_bus* bus = connection_.bus();
    // The sender is part of the match, so the bus delivers only what the
    // name's owner sends; the signature is checked on each signal.
    const int login =
        sd_bus_match_signal_async(bus, nullptr, kLogin1, kLogin1Path, kLogin1Manager,
                                  "PrepareForSleep", OnPrepareForSleep, OnMatchAdded, this);
    const int network = sd_bus_match_signal_async(
        bus, nullptr, kNetworkManager, kNetworkManagerPath, kNetworkManager, "StateChanged",
        OnStateChanged, OnMatchAdded, this);
    if (login < 0 || network < 0) {
        noteOnce(std::string("cannot listen on the system bus (") +
                 std::strerror(-(login < 0 ? login : network)) + "); " + kWithoutEvents);
        return;
    }
    askWhoIsThere();
}

void SystemBusEvents::askWhoIsThere() {
    // Asked without waiting: a slow bus must not hold up the start.
    // Bounded by the connection's time-out for calls (BusConnection).
    owners_[0] = {this, kNetworkManager, "NetworkManager", false, false, {}};
    owners_[1] = {this, kLogin1, "logind", false, false, {}};
    for (OwnerQuery& query : owners_) {
        if (sd_bus_call_method_async(connection_.bus(), nullptr, "org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", OnNameHasOwner, &query, "s",
                                     query.name) >= 0) {
            query.due = true;
        }
    }
}

int SystemBusEvents::OnMatchAdded(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* events = static_cast<SystemBusEvents*>(self);
    if (!sd_bus_message_is_method_error(message, nullptr)) {
        ++events->matchesAdded_;
    }
    return 0;
}

int SystemBusEvents::OnNameHasOwner(sd_bus_message* message, void* query, sd_bus_error*) {
    auto* asked = static_cast<OwnerQuery*>(query);
    int owned = 0;
    asked->due = false;
    if (sd_bus_message_is_method_error(message, nullptr)) {
        // No answer in time, or a refusal: whether the service is there is
        // not known, and it is not said to be missing.
        const sd_bus_error* error = sd_bus_message_get_error(message);
        const bool timedOut = error != nullptr && error->name != nullptr &&
                              (std::strcmp(error->name, SD_BUS_ERROR_NO_REPLY) == 0 ||
                               std::strcmp(error->name, SD_BUS_ERROR_TIMEOUT) == 0);
        asked->unanswered =
            timedOut
                ? "within " + std::to_string(BusConnection::kAnswerWithin.count() / 1000) + " s"
            : error != nullptr && error->message != nullptr ? std::string(error->message)
                                                            : std::string("an error");
    } else if (sd_bus_message_read(message, "b", &owned) < 0) {
        asked->unanswered = "an answer that is not a yes or no";
    } else {
        asked->missing = owned == 0;
    }
    SystemBusEvents& events = *asked->events;
    std::string missing;
    std::string unanswered;
    std::string why;
    int count = 0;
    int unansweredCount = 0;
    for (const OwnerQuery& each : events.owners_) {
        if (each.due) {
            return 0;  // the other answer is still to come
        }
        if (!each.unanswered.empty()) {
            unanswered += (unansweredCount++ == 0 ? "" : " and ") + std::string(each.label);
            if (why.empty()) {
                why = each.unanswered;
            }
        } else if (each.missing) {
            missing += (count++ == 0 ? "" : " and ") + std::string(each.label);
        }
    }
    if (unansweredCount > 0) {
        events.noteOnce("the system bus did not answer whether " + unanswered + " " +
                        (unansweredCount == 2 ? "are" : "is") + " on it (" + why + "); " +
                        kWithoutEvents);
    } else if (count > 0) {
        events.noteOnce(missing + " not on the system bus; without " +
                        (count == 2 ? "them " : "it ") + "some checks follow the interval only");
    }
    return 0;
}

int SystemBusEvents::OnPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* events = static_cast<SystemBusEvents*>(self);
    int sleeping = 1;
    if (sd_bus_message_has_signature(message, "b") &&
        sd_bus_message_read(message, "b", &sleeping) >= 0 && sleeping == 0 && events->handler_) {
        events->handler_(SystemEvent::ResumedFromSleep);
    }
    return 0;
}

int SystemBusEvents::OnStateChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* events = static_cast<SystemBusEvents*>(self);
    std::uint32_t state = 0;
    if (!sd_bus_message_has_signature(message, "u") ||
        sd_bus_message_read(message, "u", &state) < 0) {
        return 0;
    }
    const bool back = state == kConnectedGlobal && events->lastNetworkState_ != kConnectedGlobal;
    events->lastNetworkState_ = state;
    if (back && events->handler_) {
        events->handler_(SystemEvent::NetworkBack);
    }
    return 0;
}

void SystemBusEvents::noteOnce(const std::string& text) {
    if (!noted_) {
        noted_ = true;
        note_(text);
    }
}
