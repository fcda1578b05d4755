// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/DnsUpdateTarget.h"

#include <utility>

#include "base/Catalogue.h"
#include "net/TransferCause.h"

namespace {

// A value of the settings as a --check line shows it: whole, escaped.
std::string Whole(const std::string& text) {
    return EscapeVisible(text, text.size());
}

}  // namespace

std::string DnsUpdateTarget::name() const {
    // This text comes from the request even when made_.problem is set, so it does not prove that
    // the settings are usable.
    return Whole(made_.request.name);
}

void DnsUpdateTarget::publish(const AddressToPublish& what, Done done) {
    // done runs here, before publish returns, and the worker is not asked.
    if (!made_.problem.empty()) {
        done(UploadResult{.ok = false, .cause = made_.problem, .standing = true});
        return;
    }
    // The job holds its own copies of the request and the address, so it does not depend on what,
    // or on this object, once publish has returned.
    worker_.startTransfer([request = made_.request,
                           address = what.address] { return PublishDnsAddress(request, address); },
                          std::move(done));
}

void DnsUpdateTarget::check(Done done) {
    if (!made_.problem.empty()) {
        done(UploadResult{false, made_.problem});
        return;
    }
    worker_.startTransfer([request = made_.request] { return CheckDnsUpdate(request); },
                          std::move(done));
}

std::string DnsUpdateTarget::checkStep() const {
    return Tr("DNS update");
}

// The text comes from the settings alone. It shows the key's name and leaves out keySecret.
std::string DnsUpdateTarget::checkPassed(const UploadResult& /*result*/) const {
    const DnsUpdateRequest& r = made_.request;
    return TrArgs("%1 takes updates of %2 signed with the key %3",
                  {Whole(r.server), Whole(r.zone), Whole(r.keyName)});
}
