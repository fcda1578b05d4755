// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// libnatpmp and libminiupnpc are loaded at the first router question, not at
// start: only the router source uses them, so every other run maps neither.
// The functions net/RouterAddress.cpp calls are defined in RouterLibraries.cpp
// under their own names and forward to the library's; without the library
// each fails as the library itself fails (an error code, an empty parse).

// Why a router library cannot be used, as one sentence that names the
// package to install; "" once it is loaded. The first call loads it.
std::string NatPmpLibraryProblem();
std::string UpnpLibraryProblem();
