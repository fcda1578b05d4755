// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/TextOut.h"

#include <ostream>

// Sends text to the one target chosen at construction, a C file or a C++ stream, by its length, so
// it needs no terminating zero.
TextOut& TextOut::operator<<(std::string_view text) {
    if (file_ != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file_);
    } else if (stream_ != nullptr) {
        stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return *this;
}

TextOut& TextOut::operator<<(EndLine) {
    *this << '\n';
    // Comes after the newline, so that the newline is handed on too.
    flush();
    return *this;
}

void TextOut::flush() {
    if (file_ != nullptr) {
        std::fflush(file_);
    } else if (stream_ != nullptr) {
        stream_->flush();
    }
}
