// SPDX-License-Identifier: GPL-3.0-or-later
// The ports of the desktop and the service, on the platform adapters. The one
// place where a mode's internet port and sources of system events are chosen.
#include "app/Startup.h"
#include "platform/NetlinkAddressEvents.h"
#include "platform/RouterAnnouncements.h"
#include "platform/SystemBusEvents.h"
#include "platform/ThreadedInternet.h"

namespace {

// The kernel's address events and the router's announcements through one
// port: both say the public address may have changed.
class AddressAndRouterEvents : public SystemEvents {
  public:
    explicit AddressAndRouterEvents(EventLoop& loop) : kernel_(loop), router_(loop) {}
    void subscribe(Handler handler) override {
        kernel_.subscribe(handler);
        router_.subscribe(std::move(handler));
    }
    void addressChecked(const std::string& ipv4) override { router_.addressChecked(ipv4); }

  private:
    NetlinkAddressEvents kernel_;
    RouterEvents router_;
};

}  // namespace

std::unique_ptr<StandardPorts> InternetPorts(EventLoop& loop) {
    auto ports = std::make_unique<StandardPorts>();
    ports->useTransfers(std::make_unique<ThreadedInternet>(loop, CurlBlockingTransfers()));
    // The console's ticks on the boot clock: at rest, one wake-up at the next
    // check or event, none every second.
    ports->ticks = std::make_unique<LoopTickTimer>(loop);
    return ports;
}

void AddSystemEvents(StandardPorts& ports, EventLoop& loop) {
    // The system bus is joined on the loop: a stuck one holds up nothing.
    ports.systemEvents = std::make_unique<SystemBusEvents>(loop);
    // A new address (a new prefix from the provider) brings a check within
    // seconds, not at the end of the interval; so does the router's word that
    // its public IPv4 address changed (NAT-PMP's announcement, UPnP-IGD's
    // event), whatever the address source.
    ports.addressEvents = std::make_unique<AddressAndRouterEvents>(loop);
}

std::unique_ptr<StandardPorts> SystemPorts(EventLoop& loop) {
    std::unique_ptr<StandardPorts> ports = InternetPorts(loop);
    AddSystemEvents(*ports, loop);
    return ports;
}
