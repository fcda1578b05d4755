#include "platform/NetlinkAddressEvents.h"

#include <QSocketNotifier>
#include <cstdio>

NetlinkAddressEvents::NetlinkAddressEvents(Note note, QObject* parent) : QObject(parent) {
    std::string cause;
    if (!socket_.open(&cause)) {
        const std::string text =
            cause + "; a new address is noticed at the next check of the interval";
        if (note) {
            note(text);
        } else {
            std::fprintf(stderr, "quorvel: %s\n", text.c_str());
        }
        return;
    }
    notifier_ = new QSocketNotifier(socket_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (socket_.readChanges() && handler_) {
            handler_(SystemEvent::AddressChanged);
        }
    });
}

NetlinkAddressEvents::~NetlinkAddressEvents() {
    // The notifier goes before the socket it watches is closed.
    delete notifier_;
}

void NetlinkAddressEvents::subscribe(Handler handler) {
    handler_ = std::move(handler);
}
