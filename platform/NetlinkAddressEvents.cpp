// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NetlinkAddressEvents.h"

#include "base/Catalogue.h"

#include <sys/epoll.h>

#include <cstdio>

// Turns readable events on the kernel's address socket into SystemEvent::AddressChanged for the
// one subscribed handler. The constructor opens the socket and puts it on the loop; if either step
// fails, watch_ stays 0 and the cause is told here, through a note that is not kept.
NetlinkAddressEvents::NetlinkAddressEvents(EventLoop& loop, Note note) : loop_(loop) {
    std::string cause;
    if (socket_.open(&cause)) {
        watch_ = loop_.watch(socket_.fd(), EPOLLIN, [this](std::uint32_t) {
            // Read before the handler is tested, so that pending messages leave the socket even
            // while nobody has subscribed.
            if (socket_.readChanges() && handler_) {
                handler_(SystemEvent::AddressChanged);
            }
        });
        if (watch_ == 0) {
            cause = CauseText("the kernel's address events cannot be watched");
        }
    }
    if (watch_ == 0) {
        const std::string text = TrArgs(
            "%1; a new address is noticed at the next check of the interval", {TrCause(cause)});
        if (note) {
            note(text);
        } else {
            std::fprintf(stderr, "quorvel: %s\n", text.c_str());
        }
    }
}

NetlinkAddressEvents::~NetlinkAddressEvents() {
    // The watch goes before the socket it watches is closed.
    loop_.remove(watch_);
}

void NetlinkAddressEvents::subscribe(Handler handler) {
    handler_ = std::move(handler);
}
