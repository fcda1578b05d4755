// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "base/EventLoop.h"
#include "platform/AddressEventSocket.h"
#include "ports/SystemEvents.h"

// The kernel's address events on the core's event loop: a global address of
// this machine that came, was deprecated or went is a
// SystemEvent::AddressChanged. The socket is watched for reading only, with no
// timer. Where the kernel cannot be listened to, the program says so once and
// goes on with the interval alone. The loop outlives this object.
class NetlinkAddressEvents : public SystemEvents {
  public:
    using Note = std::function<void(const std::string&)>;
    // Notes go to standard error unless note is given (tests).
    explicit NetlinkAddressEvents(EventLoop& loop, Note note = {});
    ~NetlinkAddressEvents() override;
    NetlinkAddressEvents(const NetlinkAddressEvents&) = delete;
    NetlinkAddressEvents& operator=(const NetlinkAddressEvents&) = delete;

    void subscribe(Handler handler) override;
    bool listening() const { return watch_ != 0; }

  private:
    EventLoop& loop_;
    AddressEventSocket socket_;
    EventLoop::Id watch_ = 0;
    Handler handler_;
};
