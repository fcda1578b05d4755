// SPDX-License-Identifier: GPL-3.0-or-later
// The DNS update on a machine without ldns: the forwarders are built here to
// load a library name that is nowhere, so every call takes the road of a
// missing libldns3. Nothing crashes, nothing is sent, every update fails, and
// what to install is said once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/DnsUpdate.h"
#include "net/LdnsLibrary.h"

namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST(DnsLibraryMissing, EveryUpdateFailsNamingThePackageToInstall) {
    DnsUpdateRequest request;
    request.server = "127.0.0.1:9";
    request.zone = "example.org";
    request.name = "home.example.org";
    request.keyName = "update.key";
    request.keySecret = "c2VjcmV0LW9mLXRoZS10ZXN0LWtleQ==";
    request.attemptBound = 200ms;

    testing::internal::CaptureStderr();
    const UploadResult update = PublishDnsAddress(request, "192.0.2.7");
    const UploadResult check = CheckDnsUpdate(request);
    const UploadResult v6 = PublishDnsAddress(request, "2001:db8::7");
    const std::string said = testing::internal::GetCapturedStderr();

    for (const UploadResult* result : {&update, &check, &v6}) {
        EXPECT_FALSE(result->ok);
        // The cause the user sees names the package, not a setting.
        EXPECT_NE(result->cause.find("libldns3"), std::string::npos) << result->cause;
        EXPECT_EQ(result->cause.find(request.keySecret), std::string::npos) << result->cause;
    }
    const std::string problem = DnsLibraryProblem();
    EXPECT_NE(problem.find("The DNS library cannot be loaded"), std::string::npos) << problem;
    EXPECT_NE(problem.find("libldns3"), std::string::npos) << problem;
    EXPECT_NE(problem.find("libldns-absent.so.0"), std::string::npos) << "the loader's reason";
    EXPECT_LE(Count(said, "The DNS library cannot be loaded"), 1u) << "never repeated: " << said;
}

}  // namespace
