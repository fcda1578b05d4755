// SPDX-License-Identifier: GPL-3.0-or-later
// The DNS update in the list of publication targets: after the FTP file when
// [DNS update] names a server, its transfers on the worker, and settings that
// cannot make an update failing each publication with what to change, before
// anything is sent.
#include <gtest/gtest.h>

#include <string>

#include "app/PublicationTargets.h"
#include "fixtures/FakePorts.h"
#include "fixtures/TempDir.h"
#include "net/DnsUpdateTarget.h"

namespace {

Settings WithDns(const std::string& ttl) {
    Settings settings;
    settings.connection.ftpHost = "192.0.2.21";
    settings.dnsUpdate.server = "192.0.2.53";
    settings.dnsUpdate.zone = "example.org";
    settings.dnsUpdate.name = "home.example.org";
    settings.dnsUpdate.ttl = ttl;
    settings.dnsUpdate.keyName = "home-key";
    settings.dnsUpdate.keySecret = "c2VjcmV0IG9mIHRoZSB0ZXN0";
    return settings;
}

TEST(DnsUpdateTargetList, ComesAfterTheFtpFileWhenAServerIsNamed) {
    TempDir dir;
    const ProgramLocation where{dir.path(), "quorvel"};
    FakeInternet internet;
    const TargetPorts ports{&internet, &internet};
    PublicationTargets targets = BuildTargets(WithDns(""), where, KeyringUnlock::Never, ports);
    ASSERT_EQ(targets.size(), 2U);
    EXPECT_EQ(targets[0]->id(), "ftp");
    EXPECT_EQ(targets[1]->id(), kDnsUpdateTargetId);
    EXPECT_EQ(targets[1]->kind(), "DNS update");
    EXPECT_TRUE(targets[1]->checks());

    EXPECT_EQ(BuildTargets(Settings{}, where, KeyringUnlock::Never, ports).size(), 1U);
    // Without an FTP server beside it, the DNS update is the only target.
    Settings dnsOnly = WithDns("");
    dnsOnly.connection.ftpHost.clear();
    targets = BuildTargets(dnsOnly, where, KeyringUnlock::Never, ports);
    ASSERT_EQ(targets.size(), 1U);
    EXPECT_EQ(targets[0]->id(), kDnsUpdateTargetId);
    // No worker to run it on: left out.
    EXPECT_EQ(
        BuildTargets(WithDns(""), where, KeyringUnlock::Never, TargetPorts{&internet, nullptr})
            .size(),
        1U);
}

TEST(DnsUpdateTargetList, UnusableSettingsFailEachPublicationWithoutSending) {
    TempDir dir;
    FakeInternet internet;
    internet.hold = true;
    PublicationTargets targets = BuildTargets(WithDns("sixty"), {dir.path(), "quorvel"},
                                              KeyringUnlock::Never, {&internet, &internet});
    ASSERT_EQ(targets.size(), 2U);
    std::optional<UploadResult> published;
    targets[1]->publish(AddressToPublish{"192.0.2.7", IpFamily::V4, {}, {}},
                        [&](UploadResult result) { published = result; });
    ASSERT_TRUE(published.has_value());
    EXPECT_FALSE(published->ok);
    EXPECT_NE(published->cause.find("The TTL is not a number"), std::string::npos)
        << published->cause;
    std::optional<UploadResult> checked;
    targets[1]->check([&](UploadResult result) { checked = result; });
    ASSERT_TRUE(checked.has_value());
    EXPECT_FALSE(checked->ok);
    EXPECT_EQ(internet.heldCount(), 0U);  // nothing went to the worker
}

}  // namespace
