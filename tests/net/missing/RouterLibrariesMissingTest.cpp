// SPDX-License-Identifier: GPL-3.0-or-later
// The router question on a machine without libnatpmp and libminiupnpc: the
// forwarders are built here to load library names that are nowhere. Nothing
// crashes, nothing is sent, the answer says which packages to install.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/RouterAddress.h"
#include "net/RouterLibraries.h"

namespace {

using namespace std::chrono_literals;

TEST(RouterLibrariesMissing, TheRouterAnswerNamesThePackagesToInstall) {
    RouterQuery query;
    query.gateway = "127.0.0.1";
    query.bound = 200ms;
    const auto asked = std::chrono::steady_clock::now();
    const RouterAnswer answer = AskRouter(query);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms) << "nothing was waited for";
    EXPECT_FALSE(answer.ok());
    for (const char* package : {"libnatpmp1", "libminiupnpc17"}) {
        EXPECT_NE(answer.cause.find(package), std::string::npos) << answer.cause;
    }
    EXPECT_NE(answer.cause.find("use the check page"), std::string::npos) << answer.cause;

    const std::string natPmp = NatPmpLibraryProblem();
    EXPECT_NE(natPmp.find("The NAT-PMP library cannot be loaded"), std::string::npos) << natPmp;
    EXPECT_NE(natPmp.find("libnatpmp-absent.so.0"), std::string::npos) << "the loader's reason";
    const std::string upnp = UpnpLibraryProblem();
    EXPECT_NE(upnp.find("The UPnP library cannot be loaded"), std::string::npos) << upnp;
    EXPECT_NE(upnp.find("libminiupnpc-absent.so.0"), std::string::npos) << "the loader's reason";
}

// The SOAP answer's parser too: without the library nothing is parsed, so
// nothing is taken for an address.
TEST(RouterLibrariesMissing, TheAnswerParserFindsNoAddress) {
    std::string cause;
    EXPECT_FALSE(ParseExternalAddressAnswer(
        "<NewExternalIPAddress>203.0.113.5</NewExternalIPAddress>", &cause));
    EXPECT_EQ(cause, "its answer carries no address");
}

}  // namespace
