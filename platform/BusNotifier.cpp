// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BusNotifier.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Catalogue.h"
#include "base/Utf8.h"

namespace {

// Bus name, object and interface that both GetCapabilities and Notify are addressed to. The name
// and the interface have the same text but are separate arguments of callMethod.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

void ToStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvel: %s\n", text.c_str());
}

}  // namespace

// Goes through the input once, so the '&' of an entity it has added is not escaped again: "a<b &
// c" becomes "a&lt;b &amp; c". Working by bytes suits UTF-8, whose longer sequences contain no
// ASCII bytes.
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

// Puts U+FFFD in place of a byte that starts no valid sequence and moves on by that one byte, so
// the text after it is kept. Without this a single bad byte would make the message writer refuse
// the whole call.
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

// Opens no connection; the first notify does. Without a note function, notes go to standard error.
BusNotifier::BusNotifier(EventLoop& loop, std::string address, Fallback fallback, Note note)
    : loop_(loop),
      address_(std::move(address)),
      fallback_(std::move(fallback)),
      note_(note ? std::move(note) : Note(ToStandardError)) {}

BusNotifier::~BusNotifier() {
    connection_.reset();  // before the calls its callbacks would name
}

// A notification waits in untilJoined_ until the connection is ready, then in waiting_ until the
// service has said whether it reads markup, and then goes to send. Each stage that fails passes it
// to fallBack.
void BusNotifier::notify(const Notification& notification) {
    if (!connection_ || !connection_->ready()) {
        // Queued before join, so that onJoined and onTrouble find it there. While a connection is
        // still being made, later notifications just queue behind it.
        untilJoined_.push_back(notification);
        if (!connection_) {
            join();
        }
        return;
    }
    switch (service_) {
        case Service::Unknown:
            // Queued before the question is asked, because askCapabilities hands the queue to the
            // fallback when the call cannot be made.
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
    // Emptied first, since notify puts a notification back into untilJoined_ if the connection is
    // not ready; the loop must not walk a queue that grows.
    joined.swap(untilJoined_);
    for (const Notification& n : joined) {
        notify(n);
    }
}

void BusNotifier::onTrouble(BusConnection::Trouble trouble, const std::string& why) {
    // The flag keeps a bus that stays away from repeating the note at each notification. A
    // connection that was lost gives no note at all.
    if (trouble != BusConnection::Trouble::Lost && !saidUnanswered_) {
        saidUnanswered_ = true;
        note_(TrArgs("no session bus answers (%1); notifications show as the tray icon's balloon",
                     {TrCause(why)}));
    }
    // The next notification joins again: the bus may be back by then. The
    // connection said this last, so it may go now.
    connection_.reset();
    // The answer belonged to the old connection. Both are reset before the fallbacks run, so a
    // callback that calls notify starts a new join.
    service_ = Service::Unknown;
    fallBackAll();
}

void BusNotifier::askCapabilities() {
    // Whether the body is read as markup decides how a text is escaped; the
    // answer is asked once and kept while the connection lives.
    service_ = Service::Asking;
    if (!connection_->callMethod(
            kService, kPath, kInterface, "GetCapabilities", {},
            [this](const BusMessage& reply) { onCapabilities(reply); }, kCallTimeout)) {
        // No reply will come, so leaving the state at Asking would hold back later notifications
        // with nothing to release them.
        service_ = Service::Unknown;
        std::deque<Notification> waiting;
        waiting.swap(waiting_);
        for (const Notification& n : waiting) {
            fallBack(n);
        }
    }
}

void BusNotifier::onCapabilities(const BusMessage& reply) {
    std::deque<Notification> waiting;
    waiting.swap(waiting_);
    // The "as" check comes before the loop, which takes each item's text for a capability.
    if (reply.type == BusMessage::Error || reply.body.empty() || reply.body[0].signature != "as") {
        // No service (or a hung one): ask again next time, it may have
        // started by then.
        service_ = Service::Unknown;
        for (const Notification& n : waiting) {
            fallBack(n);
        }
        return;
    }
    bool markup = false;
    for (const BusValue& capability : reply.body[0].items) {
        markup = markup || capability.text == "body-markup";
    }
    // Set before the waiting notifications go out, as send reads it to decide on escaping. An
    // empty list of capabilities means plain text.
    service_ = markup ? Service::Markup : Service::PlainText;
    for (const Notification& n : waiting) {
        send(n);
    }
}

void BusNotifier::send(const Notification& notification) {
    // Repaired first, then escaped, and escaped only for a service that reads markup; any other
    // would show "&lt;" literally. The title is repaired but not escaped.
    std::string body = ValidUtf8(notification.body);
    if (service_ == Service::Markup) {
        body = EscapeNotificationMarkup(body);
    }
    std::vector<BusValue> hints;
    hints.push_back(BusValue::DictEntry(BusValue::String("desktop-entry"),
                                        BusValue::Variant(BusValue::String("quorvel"))));
    hints.push_back(
        BusValue::DictEntry(BusValue::String("urgency"), BusValue::Variant(BusValue::Byte(1))));
    // The order and types are the call's signature, "susssasa{sv}i". The 0 replaces no earlier
    // notification, and the -1 leaves the time on screen to the service.
    std::vector<BusValue> arguments;
    arguments.push_back(BusValue::String("Quorvel"));
    arguments.push_back(BusValue::Uint32(0));
    arguments.push_back(BusValue::String("quorvel"));
    arguments.push_back(BusValue::String(ValidUtf8(notification.title)));
    arguments.push_back(BusValue::String(std::move(body)));
    arguments.push_back(BusValue::Array("s", {}));
    arguments.push_back(BusValue::Array("{sv}", std::move(hints)));
    arguments.push_back(BusValue::Int32(-1));
    const std::uint64_t key = nextKey_++;
    // Kept until the reply, so that it can still fall back if the service refuses it or the
    // connection is lost. The key is our own, because the service's id arrives with the reply.
    sent_.emplace(key, notification);
    if (!connection_->callMethod(
            kService, kPath, kInterface, "Notify", std::move(arguments),
            [this, key](const BusMessage& reply) { onNotified(key, reply); }, kCallTimeout)) {
        sent_.erase(key);
        fallBack(notification);
    }
}

void BusNotifier::onNotified(std::uint64_t key, const BusMessage& reply) {
    const auto found = sent_.find(key);
    // fallBackAll may have emptied sent_ already; going on would show the notification twice.
    if (found == sent_.end()) {
        return;
    }
    const Notification notification = found->second;
    sent_.erase(found);
    if (reply.type == BusMessage::Error || reply.body.empty() || reply.body[0].signature != "u") {
        // The service may have gone or been replaced, so the next notification asks for its
        // capabilities again.
        service_ = Service::Unknown;
        fallBack(notification);
        return;
    }
    if (onDelivered) {
        onDelivered(static_cast<std::uint32_t>(reply.body[0].number));
    }
}

void BusNotifier::fallBackAll() {
    // All three stores are emptied into a local queue before the first callback runs, so a
    // notification that a callback adds is not caught up in this round.
    std::deque<Notification> all;
    all.swap(untilJoined_);
    all.insert(all.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
    for (auto& [key, notification] : sent_) {
        all.push_back(notification);
    }
    sent_.clear();
    for (const Notification& n : all) {
        fallBack(n);
    }
}

// Every failed delivery ends here, once per notification. onFellBack is told even when there is no
// fallback to show it.
void BusNotifier::fallBack(const Notification& notification) {
    if (fallback_) {
        fallback_(notification);
    }
    if (onFellBack) {
        onFellBack();
    }
}
