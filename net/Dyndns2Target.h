// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/Dyndns2Settings.h"
#include "net/Dyndns2.h"
#include "ports/PublicationTarget.h"
#include "ports/TransferWorker.h"

// The dyndns2 target's id: its marks are IP_Actu.dyndns2.pending (the
// console's) and IP_Actu.dyndns2.mark (what the provider was last asked).
inline constexpr const char* kDyndns2TargetId = "dyndns2";

// The mark beside the address file at addressFile ("/d/IP_Actu.php" gives
// "/d/IP_Actu.dyndns2.mark").
std::string Dyndns2MarkPath(const std::string& addressFile);

// The host of a Server URL ("https://me@dyn.example.net:8443/x" gives
// "dyn.example.net"), escaped for display; the whole value when it has none.
std::string Dyndns2ServerHost(const std::string& server);

// The update's request of the [Dyndns2] settings, without the address.
Dyndns2Request Dyndns2RequestOf(const Dyndns2Settings& settings, KeyringUnlock unlock);

// [Dyndns2] as a publication target: each publication asks the mark
// (net/Dyndns2Mark.h) whether the provider must be asked, runs the update on
// the worker, and keeps its outcome in the mark.
class Dyndns2Target : public PublicationTarget {
  public:
    // Seconds since the epoch.
    using Now = std::function<std::int64_t()>;
    // account: the [Dyndns2] settings, without the address.
    Dyndns2Target(Dyndns2Request account, TransferWorker& worker, Now now = {});

    std::string id() const override { return kDyndns2TargetId; }
    std::string kind() const override { return "dyndns2"; }
    // The provider's host, as Server names it.
    std::string name() const override;
    // A provider that must not be asked (blocked until the settings change,
    // or within its back-off) fails as a standing failure: nothing is sent.
    void publish(const AddressToPublish& what, Done done) override;
    // Never brought up to date from here (no mark, or one of other settings),
    // or the refresh is due.
    bool owes(const AddressToPublish& what) const override;
    bool checks() const override { return true; }
    void check(Done done) override;
    std::string checkStep() const override;
    std::string checkPassed(const UploadResult& result) const override;
    std::string entryText(bool ok) const override;

  private:
    Dyndns2Request requestFor(const AddressToPublish& what) const;
    Dyndns2Request account_;
    TransferWorker& worker_;
    Now now_;
};
