// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/Dyndns2Settings.h"

#include "config/ModuleINI.h"

Dyndns2Settings ReadDyndns2Settings(std::string_view file) {
    const auto value = [file](std::string_view key) {
        return ReadProfileValue(file, "Dyndns2", key);
    };
    Dyndns2Settings d;
    d.server = value("Server");
    d.hostname = value("Hostname");
    d.login = value("Login");
    d.password = value("Password");
    d.keyring = value("Keyring");
    d.caFile = value("CA file");
    if (d.passwordInKeyring()) {
        d.password.clear();
    }
    return d;
}
