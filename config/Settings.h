// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "config/ConnectionSettings.h"
#include "config/DnsUpdateSettings.h"
#include "config/Dyndns2Settings.h"
#include "config/ProgramPaths.h"
#include "config/YesNo.h"

// Every key of the settings file, read in one reading of the file. The texts
// are the file's bytes as the profile layer reads them (config/ModuleINI.h),
// so what the program writes back is what it read; the yes/no keys keep their
// word (config/YesNo.h).
struct Settings {
    // The file is there, readable or not.
    bool fileFound = false;
    // Why the file is there but cannot be read ("Permission denied"); "" when
    // it can be read or is missing. Every value is then empty.
    std::string fileProblem;

    // [HTTP] Remote file, Private addresses, Second check page, Address
    // family, Address source, IPv6 suffix; [FTP] Domain Name, Login, Password, FTP directory, CA
    // file, Key file, Passive, Keyring; and the interval as the settings window takes it.
    ConnectionSettings connection;
    // [Dyndns2]: a DNS provider's dyndns2 update, when set.
    Dyndns2Settings dyndns2;
    // [HTTP] Temporary IPv6: Vrai publishes a temporary (privacy) IPv6 address
    // as the page saw it, instead of this machine's stable one.
    YesNo temporaryIpv6;

    // [DNS update]: the name server that also takes each published address
    // as a DNS record; not configured when it names no server.
    DnsUpdateSettings dnsUpdate;

    // [Settings] TTimer as the file spells it (" 10"): the checks' interval in
    // minutes; the menu marks 2, 10 or 60.
    std::string interval;
    // [Settings] Start Auto: Vrai starts checking at launch.
    YesNo startAuto;
    // [Settings] Save Log: Vrai appends each log entry to the log file.
    YesNo saveLog;
    // [Settings] Minimize: only Faux shows the console at start-up.
    YesNo minimize;
    // [Settings] Notify: only Faux turns the desktop notifications off.
    YesNo notify;
    // [Settings] Run on change: a program and its arguments to run after each
    // publication (app/RunOnChange.h); empty: none.
    std::string runOnChange;
    // [Settings] positionH and positionV: the console's top and left edges in
    // twips, as read.
    float top = 0;
    float left = 0;

    bool operator==(const Settings&) const = default;
};

// The settings file of where, read once. A missing file gives empty values
// (fileFound false); one that cannot be read gives its fileProblem.
Settings ReadSettings(const ProgramLocation& where);
