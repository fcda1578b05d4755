#pragma once

#include <functional>

// What the console learns of the machine around it. Each event calls for a
// check soon: the address may have changed while the machine slept, while it
// had no network, or with a global address that came, was deprecated or went
// (a new prefix from the provider).
enum class SystemEvent {
    ResumedFromSleep,
    NetworkBack,
    AddressChanged,
};

class SystemEvents {
  public:
    using Handler = std::function<void(SystemEvent)>;
    virtual ~SystemEvents() = default;
    // The handler runs on the GUI thread, from the event loop, once per event.
    // Set it once, before the loop runs.
    virtual void subscribe(Handler handler) = 0;
    // True while the source is still coming up (a bus that has not answered
    // yet): a start may give it a moment before it holds up its loop.
    virtual bool joining() const { return false; }
};

// For front ends and tests without a source of system events.
class NoSystemEvents : public SystemEvents {
  public:
    void subscribe(Handler) override {}
};
