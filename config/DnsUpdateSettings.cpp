#include "config/DnsUpdateSettings.h"

#include <algorithm>

#include "config/FileIO.h"
#include "config/ModuleINI.h"

namespace {

constexpr std::string_view kSection = "DNS update";

}  // namespace

DnsUpdateSettings ReadDnsUpdateSettings(std::string_view fileBytes) {
    const auto value = [fileBytes](std::string_view key) {
        return ReadProfileValue(fileBytes, kSection, key);
    };
    DnsUpdateSettings s;
    s.server = value("Server");
    s.zone = value("Zone");
    s.name = value("Name");
    s.ttl = value("TTL");
    s.keyName = value("Key name");
    s.keyAlgorithm = value("Key algorithm");
    s.keyring = value("Keyring");
    if (!s.secretInKeyring()) {
        s.keySecret = value("Key secret");
    }
    return s;
}

DnsUpdateSettings ReadDnsUpdateSettings(const ProgramLocation& where) {
    std::string problem;
    const std::optional<std::string> bytes =
        ReadRegularFile(where.configPath(), kProfileFileMax, &problem);
    return bytes ? ReadDnsUpdateSettings(*bytes) : DnsUpdateSettings{};
}

DnsUpdateRequestOutcome DnsUpdateRequestFrom(const DnsUpdateSettings& settings,
                                             KeyringUnlock unlock) {
    DnsUpdateRequestOutcome out;
    DnsUpdateRequest& r = out.request;
    r.server = settings.server;
    r.zone = settings.zone;
    r.name = settings.name;
    r.keyName = settings.keyName;
    if (!settings.keyAlgorithm.empty()) {
        r.keyAlgorithm = settings.keyAlgorithm;
    }
    r.secretInKeyring = settings.secretInKeyring();
    r.keyringUnlock = unlock;
    if (!r.secretInKeyring) {
        r.keySecret = settings.keySecret;
    }
    if (!settings.ttl.empty()) {
        const std::string& t = settings.ttl;
        const bool digits = t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        const unsigned long long seconds = digits ? std::stoull(t) : 0;
        if (!digits || seconds > 0x7FFFFFFFULL) {
            out.problem = "The TTL " + std::string(digits ? "is too large" : "is not a number") +
                          ". Give the record's TTL in seconds, such as 60, in the DNS update "
                          "settings.";
            return out;
        }
        r.ttl = static_cast<std::uint32_t>(seconds);
    }
    out.problem = DnsUpdateProblem(r);
    return out;
}
