// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PublicationTargets.h"

#include <memory>

#include "app/FirstRun.h"

#include "config/ConnectionSettings.h"
#include "net/DnsUpdateTarget.h"
#include "net/Dyndns2Target.h"
#include "net/FtpFileTarget.h"

PublicationTargets BuildTargets(const Settings& settings, const ProgramLocation& where,
                                KeyringUnlock unlock, const TargetPorts& ports) {
    PublicationTargets targets;
    // Without a server of its own in [FTP], the FTP file is left out when a
    // DNS kind takes the address; with no other kind it stays, and its
    // failure (no server, the first run's placeholder) says what to fill in.
    const bool dnsKinds = settings.dnsUpdate.configured() || settings.dyndns2.set();
    if (ports.uploads != nullptr && (NamesFtpServer(settings.connection) || !dnsKinds)) {
        targets.push_back(std::make_shared<FtpFileTarget>(
            LoginRequest(settings.connection, where, unlock), *ports.uploads));
    }
    if (ports.worker != nullptr && settings.dnsUpdate.configured()) {
        targets.push_back(std::make_shared<DnsUpdateTarget>(
            DnsUpdateRequestFrom(settings.dnsUpdate, unlock), *ports.worker));
    }
    if (settings.dyndns2.set() && ports.worker != nullptr) {
        targets.push_back(std::make_shared<Dyndns2Target>(
            Dyndns2RequestOf(settings.dyndns2, unlock), *ports.worker));
    }
    return targets;
}
