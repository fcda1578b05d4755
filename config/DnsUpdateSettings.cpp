#include "config/DnsUpdateSettings.h"

#include "base/FileIO.h"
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
