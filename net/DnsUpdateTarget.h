// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "net/DnsUpdate.h"
#include "ports/PublicationTarget.h"
#include "ports/TransferWorker.h"

// The DNS update target's id: it names its pending marks.
inline constexpr const char* kDnsUpdateTargetId = "dns";

// The address as a DNS record on the user's own name server, as the
// [DNS update] settings say: each publication one signed update (the A record
// for IPv4, the AAAA record for IPv6) on the worker, under its abort switch
// (net/DnsUpdate.h). Its check is the signed update that holds only a
// prerequisite and changes nothing.
class DnsUpdateTarget : public PublicationTarget {
  public:
    // made: the request the settings made, or the problem that every
    // publication and check then fails with (what to change).
    DnsUpdateTarget(DnsUpdateRequestOutcome made, TransferWorker& worker)
        : made_(std::move(made)), worker_(worker) {}

    std::string id() const override { return kDnsUpdateTargetId; }
    std::string kind() const override { return "DNS update"; }
    // The name whose record it sets.
    std::string name() const override;
    // A request the settings could not make fails as a standing failure:
    // nothing is sent until they change.
    void publish(const AddressToPublish& what, Done done) override;
    bool checks() const override { return true; }
    void check(Done done) override;
    std::string checkStep() const override;
    std::string checkPassed(const UploadResult& result) const override;
    // Its own entries, beside the FTP file's "Transfert OK".
    std::string entryText(bool ok) const override {
        return ok ? "DNS update OK" : "Erreur DNS update !";
    }

  private:
    DnsUpdateRequestOutcome made_;
    TransferWorker& worker_;
};
