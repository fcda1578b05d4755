#pragma once

#include <string>

#include "app/Notifier.h"

// Decides which outcomes of the checks deserve a notification: a published
// change of address, the first failure after things worked, and the recovery
// after a failure. Repeated failures stay quiet; so do checks that find the
// address unchanged.
class CheckNotifications {
  public:
    explicit CheckNotifications(Notifier& notifier) : notifier_(notifier) {}

    // The [Settings] Notify choice; while off nothing is sent, but outcomes
    // are still followed, so turning it on does not replay old news.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

    // A check found the address unchanged.
    void checkSucceeded(const std::string& address);
    // A change was found and its upload ended (ok or with cause).
    void changePublished(const std::string& oldAddress, const std::string& newAddress);
    void uploadFailed(const std::string& oldAddress, const std::string& newAddress,
                      const std::string& cause);
    // The fetch of the check page failed.
    void fetchFailed(const std::string& cause);

  private:
    enum class Outcome { None, Working, Failing };
    void send(const std::string& title, const std::string& body);
    // Sends the recovery note when the last outcome was a failure.
    bool recovered(const std::string& address);

    Notifier& notifier_;
    bool enabled_ = true;
    Outcome last_ = Outcome::None;
};

// An address as fetched (blanks and line ends around it dropped) for a text.
std::string ShownAddress(const std::string& fetched);
