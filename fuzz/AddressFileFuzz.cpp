// SPDX-License-Identifier: GPL-3.0-or-later
// The address file as a start reads it back (any bytes a user, another program
// or a cut write left there). Input: the file's bytes.
//
// Properties: the address read is one item of the file, without blanks,
// commas or line breaks; an address the check accepted, written as the check
// writes it (the address and CR LF), reads back the same.
#include "config/AddressFile.h"
#include "fuzz/FuzzSupport.h"
#include "net/AddressRules.h"
#include "net/detectIPphp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file = AsText(data, size);
    const std::string read = AddressInFile(file);
    FUZZ_REQUIRE(read.find_first_of(",\r\n") == std::string::npos, read);
    FUZZ_REQUIRE(read.empty() || (read.front() != ' ' && read.front() != '\t' &&
                                  read.back() != ' ' && read.back() != '\t'),
                 read);
    FUZZ_REQUIRE(file.find(read) != std::string_view::npos, read);

    const std::string body(file);
    if (IsAddressBody(body)) {
        const FetchResult judged = JudgedAnswer(FetchResult{true, body, {}}, true);
        if (judged.ok) {
            FUZZ_REQUIRE(AddressInFile(judged.body + "\r\n") == judged.body, judged.body);
        }
    }
    return 0;
}
