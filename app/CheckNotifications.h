// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "ports/CheckObserver.h"
#include "ports/Notifier.h"

// Decides which outcomes of the checks deserve a desktop notification: a
// published change of address (old and new), the first failure after things
// worked (and the first of the run), and the recovery after a failure.
// Repeated failures stay quiet, and so do checks that find nothing new.
class CheckNotifications : public CheckObserver {
  public:
    explicit CheckNotifications(Notifier& notifier) : notifier_(notifier) {}

    // The [Settings] Notify choice. While off nothing is sent, but outcomes
    // are still followed, so turning it on does not replay old news.
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // The address the server holds as far as the program knows (the address
    // file at start-up); a published address is compared with it.
    void setKnownAddress(const std::string& address, bool ipv6Part = false) {
        parts_[ipv6Part ? 1 : 0].known = ShownAddress(address);
    }

    void fetchFailed(const std::string& cause) override;
    void addressConfirmed(const std::string& address) override;
    void addressPublished(const std::string& address) override;
    void uploadFailed(const std::string& address, const std::string& cause) override;
    // Each part follows its own address and outcome: one family failing
    // while the other works is one failure to tell, not one per check.
    void partStarted(bool ipv6Part) override { part_ = ipv6Part ? 1 : 0; }
    // A publication to a target other than the FTP file names it first.
    void targetStarted(const std::string& target) override { target_ = target; }

    // An address as fetched, for a text: blanks and line ends around it dropped.
    static std::string ShownAddress(const std::string& fetched);

  private:
    enum class Outcome { None, Working, Failing };
    void send(const std::string& title, const std::string& body);
    // A failure is told when it is the first since things worked.
    bool firstFailure();

    struct Part {
        Outcome last = Outcome::None;
        std::string known;
    };
    Notifier& notifier_;
    bool enabled_ = true;
    Part parts_[2];
    int part_ = 0;
    std::string target_;
    // body, after the target's name when the news is of a named one.
    std::string ofTarget(const std::string& body) const;
    Part& part() { return parts_[part_]; }
};
