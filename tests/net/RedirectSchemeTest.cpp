// SPDX-License-Identifier: GPL-3.0-or-later
// A redirect of the check page keeps the protection its URL asks for: an
// https page cannot send the fetch on to a plain http one, where anyone on
// the way could answer with an address of their choice.
#include <gtest/gtest.h>

#include "fixtures/Servers.h"
#include "fixtures/TempDir.h"
#include "net/NetTestSupport.h"
#include "net/detectIPphp.h"

namespace {

TEST(RedirectScheme, HttpsStaysHttpsAndHttpMayBecomeHttps) {
    ScopedEnvironment environment;
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        environment.set(name, std::nullopt);
    }
    const SelfSignedCertificate trusted;
    ASSERT_TRUE(trusted.made);
    HttpTestServer secure(trusted.certificate, trusted.key);
    HttpTestServer plain;
    secure.setRootBody("192.0.2.1");
    plain.setRootBody("198.51.100.1");
    TransferLimits limits = ShortLimits();
    limits.caFile = trusted.certificate;

    struct Case {
        const char* name;
        std::string url;
        bool ok;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"https to http", secure.url("/redirect?to=" + UrlEncode(plain.url("/"))), false, ""},
        {"https to https", secure.url("/redirect?to=" + UrlEncode(secure.url("/"))), true,
         "192.0.2.1"},
        {"http to https", plain.url("/redirect?to=" + UrlEncode(secure.url("/"))), true,
         "192.0.2.1"},
        {"http to http", plain.url("/redirect?to=" + UrlEncode(plain.url("/"))), true,
         "198.51.100.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FetchResult result = FetchCheckPage(c.url, limits);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.body, c.body);
    }
    // The refused hop was never asked: the plain page served "http to http" only.
    const std::string asked = plain.requestLog();
    const std::size_t first = asked.find("GET / ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(asked.find("GET / ", first + 1), std::string::npos) << asked;
}

}  // namespace
