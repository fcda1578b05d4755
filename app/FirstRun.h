#pragma once

#include <string>

#include "config/ConnectionSettings.h"

// True while the check page or the FTP server is still one of the first-run
// placeholders (a host under the reserved .invalid domain): the user has not
// set them up yet.
bool StillHoldsPlaceholders(const ConnectionSettings& settings);

// True while the settings cannot be the user's own yet: the first-run
// placeholders, or neither a check page nor an FTP host at all (an empty
// file, or one written without them). Such a start gets the first run's
// guidance: the settings window, the tray tip, a word on standard error.
bool NotConfiguredYet(const ConnectionSettings& settings);

// Neither a check page nor an FTP host: nothing of the user's connection.
bool NamesNoConnection(const ConnectionSettings& settings);

// What the user reads on standard error at such a start, naming the file.
std::string NotConfiguredMessage(const ConnectionSettings& settings, const std::string& path);
