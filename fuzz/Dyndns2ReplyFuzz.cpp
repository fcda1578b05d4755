// SPDX-License-Identifier: GPL-3.0-or-later
// A dyndns2 provider's answer (any bytes a server or a box in between sends).
// Input: the Hostname setting on the first line, then the body; the HTTP
// status is taken from the body's first byte.
//
// Properties: every name gets one result or none does; the cause is one
// printable line without the password, or empty exactly when the update is
// done, and done only when every name is good or nochg.
#include "fuzz/FuzzSupport.h"
#include "net/Dyndns2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    const std::size_t newline = input.find('\n');
    std::string problem;
    std::vector<std::string> names = Dyndns2Names(std::string(input.substr(0, newline)), problem);
    const std::string secret = "fuzz-S3cret";
    // The names are the user's own and shown as they are: only the server's
    // copies of the secret must go.
    if (names.empty() || input.substr(0, newline).find(secret) != std::string_view::npos) {
        names = {"home.example.org"};
    }
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const long status = body.empty() ? 200 : 100 + static_cast<unsigned char>(body[0]) * 2;
    const Dyndns2Outcome outcome = JudgeDyndns2Reply(status, body, names, {secret});

    FUZZ_REQUIRE(outcome.names.empty() || outcome.names.size() == names.size(), outcome.cause);
    FUZZ_REQUIRE(IsOneSafeLine(outcome.cause, 2000) && IsPrintableAscii(outcome.cause),
                 outcome.cause);
    FUZZ_REQUIRE(outcome.cause.find(secret) == std::string::npos, outcome.cause);
    FUZZ_REQUIRE(outcome.done() == outcome.cause.empty(), outcome.cause);
    for (const Dyndns2NameResult& r : outcome.names) {
        FUZZ_REQUIRE(IsPrintableAscii(r.line) && r.line.find(secret) == std::string::npos, r.line);
        FUZZ_REQUIRE(
            !outcome.done() || r.code == Dyndns2Code::Good || r.code == Dyndns2Code::NoChange,
            r.line);
    }
    return 0;
}
