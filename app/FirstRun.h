#pragma once

#include "config/ConnectionSettings.h"

// True while the check page or the FTP server is still one of the first-run
// placeholders (a host under the reserved .invalid domain): the user has not
// set them up yet.
bool StillHoldsPlaceholders(const ConnectionSettings& settings);
