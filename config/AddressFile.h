// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// The address an address file holds ("IP_Actu.php", written as the address and
// CR LF). Items end at commas and line ends, lose the blanks around them, and
// the last non-blank item wins; a file without one gives "".
std::string AddressInFile(std::string_view bytes);
