// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AddressFile.h"

std::string AddressInFile(std::string_view text) {
    // An empty or blank item is no address: files written with the check
    // page's own line break ("x\n\r\n") hold one after the address.
    std::string_view last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(",\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::size_t first = text.find_first_not_of(" \t", start);
        if (first != std::string_view::npos && first < end) {
            const std::size_t lastChar = text.find_last_not_of(" \t", end - 1);
            last = text.substr(first, lastChar - first + 1);
        }
        start = end + 1;
    }
    return std::string(last);
}
