// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "base/FileIO.h"
#include "config/ModuleINI.h"
#include "config/NumberText.h"

// Loads the whole settings file into memory once, then looks up each key in those same bytes, so
// all values come from one state of the file. A missing or unreadable file ends the reading early
// with the values still at their defaults; fileFound and fileProblem tell the two cases apart.
// PrintTo writes a YesNo as its quoted word.
void PrintTo(const YesNo& value, std::ostream* out) {
    *out << '"' << value.word() << '"';
}

Settings ReadSettings(const ProgramLocation& where) {
    Settings settings;
    const std::string path = where.configPath();
    struct stat info {};
    // Only ENOENT counts as missing. Any other stat failure goes on to the read, with fileFound
    // set.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        return settings;  // the first run's case, not a fault
    }
    settings.fileFound = true;
    const std::optional<std::string> bytes =
        ReadRegularFile(path, kProfileFileMax, &settings.fileProblem);
    if (!bytes) {
        return settings;
    }
    const auto value = [&bytes](std::string_view section, std::string_view key) {
        return ReadProfileValue(*bytes, section, key);
    };
    ConnectionSettings& c = settings.connection;
    c.checkPageUrl = value("HTTP", "Remote file");
    c.ftpHost = value("FTP", "Domain Name");
    c.login = value("FTP", "Login");
    c.password = value("FTP", "Password");
    c.ftpDirectory = value("FTP", "FTP directory");
    c.caFile = value("FTP", "CA file");
    c.keyFile = value("FTP", "Key file");
    c.passive = value("FTP", "Passive");
    c.keyring = value("FTP", "Keyring");
    // Must follow the Password lookup, which would otherwise fill the field again.
    if (c.passwordInKeyring()) {
        c.password.clear();  // a Password line left in the file is not the one in use
    }
    c.privateAddresses = value("HTTP", "Private addresses");
    c.secondCheckPageUrl = value("HTTP", "Second check page");
    c.addressFamily = value("HTTP", "Address family");
    c.addressSource = value("HTTP", "Address source");
    c.ipv6Suffix = value("HTTP", "IPv6 suffix");
    settings.temporaryIpv6 = value("HTTP", "Temporary IPv6");
    settings.dyndns2 = ReadDyndns2Settings(*bytes);
    settings.dnsUpdate = ReadDnsUpdateSettings(*bytes);

    settings.interval = value("Settings", "TTimer");
    // The text is kept as written while the connection gets a number: " 10" gives 10, "2.5" rounds
    // to the even 2, and "15" or a missing key gives 60.
    const int minutes = RoundHalfEven(LeadingNumber(settings.interval));
    c.intervalMinutes = (minutes == 2 || minutes == 10) ? minutes : 60;
    settings.startAuto = value("Settings", "Start Auto");
    settings.saveLog = value("Settings", "Save Log");
    settings.minimize = value("Settings", "Minimize");
    settings.notify = value("Settings", "Notify");
    settings.runOnChange = value("Settings", "Run on change");
    // A missing key reads as "", which becomes 0.
    settings.top = SingleFromNumber(LeadingNumber(value("Settings", "positionH")));
    settings.left = SingleFromNumber(LeadingNumber(value("Settings", "positionV")));
    return settings;
}
