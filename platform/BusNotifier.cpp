// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BusNotifier.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/Utf8.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

std::uint64_t Microseconds(std::chrono::milliseconds span) {
    return static_cast<std::uint64_t>(span.count()) * 1000u;
}

void ToStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

}  // namespace

std::string EscapeNotificationMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(std::string_view(text).substr(at));
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

BusNotifier::BusNotifier(EventLoop& loop, std::string address, Fallback fallback, Note note)
    : loop_(loop),
      address_(std::move(address)),
      fallback_(std::move(fallback)),
      note_(note ? std::move(note) : Note(ToStandardError)) {}

BusNotifier::~BusNotifier() {
    connection_.reset();  // before the calls its callbacks would name
}

void BusNotifier::notify(const Notification& notification) {
    if (!connection_ || !connection_->ready()) {
        untilJoined_.push_back(notification);
        if (!connection_) {
            join();
        }
        return;
    }
    switch (service_) {
        case Service::Unknown:
            waiting_.push_back(notification);
            askCapabilities();
            break;
        case Service::Asking:
            waiting_.push_back(notification);
            break;
        case Service::Markup:
        case Service::PlainText:
            send(notification);
            break;
    }
    connection_->update();
}

void BusNotifier::join() {
    ++joins_;
    connection_ = std::make_unique<BusConnection>(loop_, address_);
    connection_->start([this] { onJoined(); },
                       [this](BusConnection::Trouble trouble, const std::string& why) {
                           onTrouble(trouble, why);
                       });
}

void BusNotifier::onJoined() {
    std::deque<Notification> joined;
    joined.swap(untilJoined_);
    for (const Notification& n : joined) {
        notify(n);
    }
}

void BusNotifier::onTrouble(BusConnection::Trouble trouble, const std::string& why) {
    if (trouble != BusConnection::Trouble::Lost && !saidUnanswered_) {
        saidUnanswered_ = true;
        note_("no session bus answers (" + why +
              "); notifications show as the tray icon's balloon");
    }
    // The next notification joins again: the bus may be back by then. The
    // connection said this last, so it may go now.
    connection_.reset();
    service_ = Service::Unknown;
    fallBackAll();
}

void BusNotifier::askCapabilities() {
    // Whether the body is read as markup decides how a text is escaped; the
    // answer is asked once and kept while the connection lives.
    service_ = Service::Asking;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(connection_->bus(), &call, kService, kPath, kInterface,
                                           "GetCapabilities");
    if (r >= 0) {
        r = sd_bus_call_async(connection_->bus(), nullptr, call, OnCapabilities, this,
                              Microseconds(kCallTimeout));
    }
    sd_bus_message_unref(call);
    if (r < 0) {
        service_ = Service::Unknown;
        std::deque<Notification> waiting;
        waiting.swap(waiting_);
        for (const Notification& n : waiting) {
            fallBack(n);
        }
    }
}

int BusNotifier::OnCapabilities(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto* notifier = static_cast<BusNotifier*>(self);
    std::deque<Notification> waiting;
    waiting.swap(notifier->waiting_);
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_enter_container(reply, 'a', "s") < 0) {
        // No service (or a hung one): ask again next time, it may have
        // started by then.
        notifier->service_ = Service::Unknown;
        for (const Notification& n : waiting) {
            notifier->fallBack(n);
        }
        return 0;
    }
    bool markup = false;
    const char* capability = nullptr;
    while (sd_bus_message_read(reply, "s", &capability) > 0) {
        markup = markup || std::strcmp(capability, "body-markup") == 0;
    }
    notifier->service_ = markup ? Service::Markup : Service::PlainText;
    for (const Notification& n : waiting) {
        notifier->send(n);
    }
    return 0;
}

void BusNotifier::send(const Notification& notification) {
    std::string body = ValidUtf8(notification.body);
    if (service_ == Service::Markup) {
        body = EscapeNotificationMarkup(body);
    }
    const std::string title = ValidUtf8(notification.title);
    sd_bus* bus = connection_->bus();
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
    if (r >= 0) {
        r = sd_bus_message_append(call, "susssas", "Quorvel", 0u, "quorvel", title.c_str(),
                                  body.c_str(), 0);
    }
    if (r >= 0) {
        r = sd_bus_message_append(call, "a{sv}", 2, "desktop-entry", "s", "quorvel", "urgency", "y",
                                  static_cast<std::uint8_t>(1));
    }
    if (r >= 0) {
        r = sd_bus_message_append(call, "i", -1);
    }
    const std::uint64_t key = nextKey_++;
    Call& pending = sent_.emplace(key, Call{this, key, notification}).first->second;
    if (r >= 0) {
        r = sd_bus_call_async(bus, nullptr, call, OnNotified, &pending, Microseconds(kCallTimeout));
    }
    sd_bus_message_unref(call);
    if (r < 0) {
        sent_.erase(key);
        fallBack(notification);
    }
}

int BusNotifier::OnNotified(sd_bus_message* reply, void* call, sd_bus_error*) {
    auto* pending = static_cast<Call*>(call);
    BusNotifier* notifier = pending->notifier;
    const Notification notification = pending->notification;
    notifier->sent_.erase(pending->key);
    std::uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_read(reply, "u", &id) < 0) {
        notifier->service_ = Service::Unknown;
        notifier->fallBack(notification);
        return 0;
    }
    if (notifier->onDelivered) {
        notifier->onDelivered(id);
    }
    return 0;
}

void BusNotifier::fallBackAll() {
    std::deque<Notification> all;
    all.swap(untilJoined_);
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
    for (auto& [key, call] : sent_) {
        all.push_back(call.notification);
    }
    sent_.clear();
    for (const Notification& n : all) {
        fallBack(n);
    }
}

void BusNotifier::fallBack(const Notification& notification) {
    if (fallback_) {
        fallback_(notification);
    }
    if (onFellBack) {
        onFellBack();
    }
}
