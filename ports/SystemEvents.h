// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

// What the console learns of the machine around it. Each event calls for a
// check soon: the address may have changed while the machine slept, while it
// had no network, or with a global address that came, was deprecated or went
// (a new prefix from the provider).
enum class SystemEvent {
    ResumedFromSleep,
    NetworkBack,
    AddressChanged,
    // The router announced a new public address of its own: nothing is left
    // to settle, the check is due at once.
    RouterAnnounced,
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
    // After each check: the IPv4 address it found (empty when none), which a
    // source that hears the router takes as the one known, so that only
    // another one counts as news.
    virtual void addressChecked(const std::string& ipv4) { (void)ipv4; }
};

// For front ends and tests without a source of system events.
class NoSystemEvents : public SystemEvents {
  public:
    void subscribe(Handler) override {}
};
