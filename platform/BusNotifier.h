// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/EventLoop.h"
#include "platform/BusConnection.h"
#include "ports/Notifier.h"

// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). notify returns at once:
// the bus is joined on the event loop at the first notification
// (platform/BusConnection.h), so a start-up with nothing to tell opens no
// connection, and every call on it is asynchronous. Where no bus or no service
// answers, the notification goes to the fallback (the tray icon's balloon)
// instead; a bus that cannot be joined is said once on standard error, and
// the next notification tries again.
class BusNotifier : public Notifier {
  public:
    using Fallback = std::function<void(const Notification&)>;
    using Note = std::function<void(const std::string&)>;

    // address: SessionBusAddress() in the program, a private bus in tests.
    // Notes go to standard error unless note is given.
    BusNotifier(EventLoop& loop, std::string address, Fallback fallback, Note note = {});
    ~BusNotifier() override;
    BusNotifier(const BusNotifier&) = delete;
    BusNotifier& operator=(const BusNotifier&) = delete;

    void notify(const Notification& notification) override;

    // Called when the service took a notification (with its id) and when one
    // went to the fallback (tests).
    std::function<void(std::uint32_t id)> onDelivered;
    std::function<void()> onFellBack;
    // How often a connection was started (tests).
    int joins() const { return joins_; }

    // Longest wait for the service's answer to one call.
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

  private:
    enum class Service { Unknown, Asking, Markup, PlainText };
    void onCapabilities(const BusMessage& reply);
    void onNotified(std::uint64_t key, const BusMessage& reply);
    void join();
    void onJoined();
    void onTrouble(BusConnection::Trouble trouble, const std::string& why);
    void askCapabilities();
    void send(const Notification& notification);
    void fallBack(const Notification& notification);
    void fallBackAll();

    EventLoop& loop_;
    std::string address_;
    Fallback fallback_;
    Note note_;
    Service service_ = Service::Unknown;
    std::deque<Notification> untilJoined_;        // while the bus is joined
    std::deque<Notification> waiting_;            // while the capabilities are asked
    std::map<std::uint64_t, Notification> sent_;  // Notify calls not answered yet
    std::uint64_t nextKey_ = 1;
    int joins_ = 0;
    bool saidUnanswered_ = false;
    // Last, so that it goes first: no callback of its bus runs after that.
    std::unique_ptr<BusConnection> connection_;
};

// Text with the characters a notification service reads as markup written as
// entities (&amp; &lt; &gt; &quot; &apos;).
std::string EscapeNotificationMarkup(const std::string& text);
// The text as valid UTF-8 (a bus carries nothing else): every byte that is
// not part of a well-formed sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& text);
