// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/EventLoop.h"
#include "platform/BusConnection.h"
#include "ports/SystemEvents.h"

// System events from the system bus: logind's PrepareForSleep(false) is the
// wake from sleep, NetworkManager's StateChanged reaching global connectivity
// (70) is the network coming back. Only signals of the right signature from
// the owner of the service's name count.
//
// The bus is joined on the event loop (platform/BusConnection.h), so a bus
// that is missing, stuck or slow holds up nothing. Without a bus or without
// these services the program goes on as before (the interval alone brings
// checks) and says so once; the same when the bus goes away during the run.
class SystemBusEvents : public SystemEvents {
  public:
    using Note = std::function<void(const std::string&)>;

    // Joins the bus at address at once; notes go to standard error unless
    // note is given (tests).
    explicit SystemBusEvents(EventLoop& loop, const std::string& address = SystemBusAddress(),
                             Note note = {});
    SystemBusEvents(const SystemBusEvents&) = delete;
    SystemBusEvents& operator=(const SystemBusEvents&) = delete;

    void subscribe(Handler handler) override;

    // Both match rules are in place on the bus (tests wait for it).
    bool listening() const { return matchesAdded_ == 2; }
    // Until the bus answered, or was given up and said so: the desktop's
    // start waits for this, briefly, before it loads its window library.
    bool joining() const override { return !connection_.ready() && !noted_; }

    // NetworkManager's state for full connectivity (NM_STATE_CONNECTED_GLOBAL).
    static constexpr std::uint32_t kConnectedGlobal = 70;

  private:
    struct OwnerQuery;
    void onPrepareForSleep(const BusMessage& signal);
    void onStateChanged(const BusMessage& signal);
    void onMatchAdded(const BusMessage& reply);
    void onNameHasOwner(OwnerQuery& asked, const BusMessage& reply);
    void listen();
    void askWhoIsThere();
    void noteOnce(const std::string& text);

    BusConnection connection_;
    Note note_;
    Handler handler_;
    std::uint32_t lastNetworkState_ = 0;  // NM_STATE_UNKNOWN until a change is heard
    int matchesAdded_ = 0;
    // Who owns each service's name, asked once the bus has answered.
    struct OwnerQuery {
        const char* name = "";
        const char* label = "";  // as the note names it
        bool due = false;
        bool missing = false;
        std::string unanswered;  // why the bus did not say, when it did not
    };
    OwnerQuery owners_[2];
    bool noted_ = false;
};
