// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence at the start of bytes; 0 when the
// first byte does not begin one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::string_view bytes);
