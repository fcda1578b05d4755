// SPDX-License-Identifier: GPL-3.0-or-later
// What the second check page's failures say: they name that page, not the
// first one.
#include <gtest/gtest.h>

#include "net/AddressConfirmation.h"
#include "net/AddressRules.h"
#include "net/TransferCause.h"

namespace {

TEST(SecondCheckPage, ItsFailuresNameTheSecondPage) {
    const struct {
        const char* name;
        FetchResult fetched;
        const char* said;
    } rows[] = {
        {"an HTTP status", FetchResult{false, {}, HttpStatusCause(503)},
         "(HTTP status 503 from the second check page. The web server failed"},
        {"a missing page", FetchResult{false, {}, HttpStatusCause(404)},
         "check the path in the second check page URL."},
        {"a private answer", FetchResult{true, "192.168.1.5\r\n", {}},
         "(the second check page answered a private address 192.168.1.5: it must run outside"},
        {"not an address", FetchResult{true, "the check page\n<html>", {}},
         "\"the check page\\n<html>\". The second check page must answer only the address."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The second page's answer as a check judges it.
        const FetchResult judged =
            ConfirmedAnswer("http://a.example/ip", "203.0.113.7", "http://b.example/ip",
                            JudgedAnswer(row.fetched, false));
        ASSERT_FALSE(judged.ok);
        EXPECT_EQ(judged.cause.rfind("The second check page \"http://b.example/ip\" could not "
                                     "confirm the address 203.0.113.7 (",
                                     0),
                  0u)
            << judged.cause;
        EXPECT_NE(judged.cause.find(row.said), std::string::npos) << judged.cause;
    }
    // A page's own words, quoted, stay as the page wrote them.
    EXPECT_EQ(SecondPageCause("The check page answered \"the check page\""),
              "The second check page answered \"the check page\"");
    // What names both pages is left as it is.
    const FetchResult differs =
        ConfirmedAnswer("http://a.example/ip", "203.0.113.7", "http://b.example/ip",
                        JudgedAnswer(FetchResult{true, "203.0.113.8", {}}, false));
    EXPECT_EQ(differs.cause.rfind("The check page \"http://a.example/ip\" answered 203.0.113.7 but "
                                  "the second check page \"http://b.example/ip\" answered "
                                  "203.0.113.8",
                                  0),
              0u)
        << differs.cause;
}

}  // namespace
