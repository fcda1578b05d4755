// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// ldns is loaded at the first DNS update call, not at start: only [DNS update]
// uses it, so every other run maps neither it nor its relocations. The ldns
// functions net/DnsUpdate.cpp calls are defined in LdnsLibrary.cpp under their
// own names and forward to the library's; without the library each fails as
// ldns itself fails (a null result, an error status), and the reason is said
// once on standard error.

// Why the DNS library cannot be used, as one sentence that names the package
// to install; "" once it is loaded. The first call loads it.
std::string DnsLibraryProblem();
