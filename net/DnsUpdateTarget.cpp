// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/DnsUpdateTarget.h"

#include <utility>

void DnsUpdateTarget::publish(const AddressToPublish& what, Done done) {
    if (!made_.problem.empty()) {
        done(UploadResult{false, made_.problem});
        return;
    }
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
