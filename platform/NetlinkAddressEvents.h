#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "app/SystemEvents.h"
#include "platform/AddressEventSocket.h"

class QSocketNotifier;

// The kernel's address events on the event loop: a global address of this
// machine that came, was deprecated or went is a SystemEvent::AddressChanged.
// The socket is watched for reading only, with no timer. Where the kernel
// cannot be listened to, the program says so once and goes on with the
// interval alone.
class NetlinkAddressEvents : public QObject, public SystemEvents {
    Q_OBJECT

  public:
    using Note = std::function<void(const std::string&)>;
    // Notes go to standard error unless note is given (tests).
    explicit NetlinkAddressEvents(Note note = {}, QObject* parent = nullptr);
    ~NetlinkAddressEvents() override;

    void subscribe(Handler handler) override;
    bool listening() const { return notifier_ != nullptr; }

  private:
    AddressEventSocket socket_;
    QSocketNotifier* notifier_ = nullptr;
    Handler handler_;
};
