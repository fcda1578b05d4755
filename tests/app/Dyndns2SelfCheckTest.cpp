// SPDX-License-Identifier: GPL-3.0-or-later
// --check with [Dyndns2]: the provider's TLS last, on its own line, without
// its log-in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ServiceModes.h"
#include "fixtures/Dyndns2Server.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"

namespace {

// Runs the self-check against a real TLS provider on loopback, once with the CA that signed its
// certificate and once with an unrelated one. The address fetch and the FTP log-in are faked as
// successes, so the overall verdict hangs on the provider's line alone. That line must come last,
// and the provider's own request record shows what was really sent.
TEST(Dyndns2SelfCheck, TheServerIsCheckedOverVerifiedTlsAndItsLogInIsNotClaimed) {
    TempDir keys;
    const SignedCertificate pki = MakeSignedCertificate(keys, "provider");
    const SignedCertificate other = MakeSignedCertificate(keys, "other");
    Dyndns2TestServer provider(pki.server);
    const struct {
        const char* name;
        std::string caFile;
        std::string line;
        bool passed;
    } rows[] = {
        {"its CA", pki.ca,
         "dyndns2 server: ok - " + provider.url() +
             " answers over verified TLS; the log-in is proved only by the first update",
         true},
        {"another CA", other.ca,
         "dyndns2 server: FAILED - Certificate not trusted for 127.0.0.1:", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFileBytes(
            dir.file("quorvel.cfg"),
            "[HTTP]\r\nRemote file=http://127.0.0.1:8080/ip\r\n[FTP]\r\nDomain "
            "Name=127.0.0.1\r\nLogin=webuser\r\nPassword=pw\r\nFTP "
            "directory=/www\r\n[Dyndns2]\r\nServer=" +
                provider.url() + "\r\nHostname=home.example.org\r\nLogin=" + provider.login() +
                "\r\nPassword=" + provider.password() + "\r\nCA file=" + row.caFile + "\r\n");
        FakeInternet internet;
        internet.fetches = {FetchResult{true, "203.0.113.7", {}}};
        internet.loginChecks = {UploadResult{true, {}}};
        std::vector<std::string> lines;
        std::optional<bool> passed;
        // The provider serves both rows and keeps its requests, so only those from this index on
        // belong to the current run.
        const std::size_t before = provider.requests().size();
        RunSelfCheck(
            ProgramLocation{dir.path(), "quorvel"}, internet, internet,
            [&](const std::string& line) { lines.push_back(line); }, [&](bool ok) { passed = ok; },
            MakeAddressSource, &internet);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 is a prefix test: the expected failure text stops at the colon
        // because the port that follows varies.
        EXPECT_EQ(lines.back().rfind(row.line, 0), 0u) << lines.back();
        // An optional still empty, because the verdict callback never ran, equals neither true nor
        // false and fails here.
        EXPECT_EQ(passed, row.passed);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(provider.password()), std::string::npos) << line;
        }
        // Nothing is updated, and no credentials go out.
        for (std::size_t i = before; i < provider.requests().size(); ++i) {
            EXPECT_EQ(provider.requests()[i].auth, "none");
            EXPECT_EQ(provider.requests()[i].target, "/");
        }
    }
}

}  // namespace
