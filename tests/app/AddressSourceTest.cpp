// SPDX-License-Identifier: GPL-3.0-or-later
// [HTTP] Address source and [HTTP] IPv6 suffix through the console and
// --check on fakes: what is published, what is refused and what each verdict
// says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "app/ServiceModes.h"
#include "base/FileIO.h"
#include "config/ConnectionSettings.h"
#include "fixtures/FakePorts.h"
#include "fixtures/FakeSource.h"
#include "fixtures/SettingsText.h"

namespace {

// One scripted source stands in for the interface or the router, and the tests read off which
// address reaches the files and uploads or which cause is given instead. The console and the
// self-check get the source from the same factory, so both judge the same answers. A test sets the
// source's and the page's answers before each start or tick that is to use them. load() can be
// called again within a test: it rewrites the settings and loads the same console anew.
const char* kV6 = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";

FetchResult Answer(const std::string& body) {
    return FetchResult{true, body + "\n", {}};
}

class AddressSourceTest : public ConsoleFixture {
  protected:
    // Shared with the console, so a test can change the answers after the console has taken the
    // source.
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();

    void load(const std::string& checkPage, const std::string& http) {
        rig.writeSettings(
            SettingsText{.checkPage = checkPage, .settings = "TTimer=2\r\n", .http = http}.text());
        // Set before Load, so the loaded console asks the fake. For the check page there is no
        // separate source, hence nullptr; for the other kinds the same object takes on the kind
        // asked for.
        console.makeSource = [this](SourceKind kind) -> std::shared_ptr<AddressSource> {
            if (kind == SourceKind::CheckPage) {
                return nullptr;
            }
            source->sourceKind = kind;
            return source;
        };
        // An empty list, not a failure: the addresses of the machine running the tests have no
        // influence.
        console.ownAddresses = [](std::string*) {
            return std::optional(std::vector<KernelAddress>{});
        };
        console.Load();
    }
    std::string file(const char* name) const { return ReadFileOrEmpty(dir.file(name)); }
    // Runs the check on the saved settings and returns its lines; the overall verdict goes to
    // passed.
    std::vector<std::string> selfCheck(bool* passed) {
        std::vector<std::string> lines;
        RunSelfCheck(
            console.location(), rig.internet, rig.internet,
            [&lines](const std::string& line) { lines.push_back(line); },
            [passed](bool all) { *passed = all; }, console.makeSource);
        return lines;
    }
};

TEST_F(AddressSourceTest, TheInterfacePublishesWithoutACheckPageAndRefusesAPrivateAddress) {
    load("", "Address source=Interface\r\n");
    source->answers = {InterfaceHolds("203.0.113.9", "ppp0")};
    console.CommandStart_Click();
    EXPECT_TRUE(rig.internet.fetchedUrls.empty()) << "no check page is set";
    EXPECT_EQ(file("IP_Actu.php"), "203.0.113.9\r\n");
    ASSERT_EQ(rig.internet.uploadCalls.size(), 1u);
    EXPECT_EQ(rig.internet.uploadCalls[0].fileBytes, "203.0.113.9\r\n");

    // A private address at the second check counts as a failed check. The file and the upload
    // count below must stay as the first check left them.
    source->answers = {InterfaceHolds("192.168.1.20", "eth0")};
    Ticks(console, 120);
    EXPECT_TRUE(console.fetchFailed());
    EXPECT_EQ(
        console.controls.FailureCause.rfind("the address 192.168.1.20 on eth0 is not public", 0),
        0u)
        << console.controls.FailureCause;
    EXPECT_EQ(file("IP_Actu.php"), "203.0.113.9\r\n") << "nothing not public is published";
    EXPECT_EQ(rig.internet.uploadCalls.size(), 1u);
}

TEST_F(AddressSourceTest, TheCheckPageMustAgreeWithTheRouter) {
    load("http://127.0.0.1:9/ip", "Address source=Router\r\n");
    source->answers = {RouterSays("203.0.113.9")};
    // The page and the router differ in the last digit, which is enough to publish nothing.
    rig.internet.answer("203.0.113.8");
    console.CommandStart_Click();
    EXPECT_TRUE(console.fetchFailed());
    EXPECT_NE(console.controls.FailureCause.find("answered 203.0.113.8 but the router says "
                                                 "203.0.113.9"),
              std::string::npos)
        << console.controls.FailureCause;
    EXPECT_TRUE(rig.internet.uploadCalls.empty());
    // A single fetch over IPv4, although the settings name no family: the page is asked over the
    // family of the router's address.
    EXPECT_EQ(rig.internet.fetchedFamilies, std::vector<IpFamily>{IpFamily::V4});

    // Agreed: published. A router behind the provider's NAT: never.
    rig.internet.answer("203.0.113.9");
    console.CommandStart_Click();
    console.CommandStart_Click();
    EXPECT_FALSE(console.fetchFailed());
    EXPECT_EQ(file("IP_Actu.php"), "203.0.113.9\r\n");
    source->answers = {RouterSays("100.64.0.7")};
    rig.internet.answer("100.64.0.7");
    Ticks(console, 120);
    EXPECT_TRUE(console.fetchFailed());
    EXPECT_EQ(console.controls.FailureCause.rfind(
                  "the router's own address is not public: another router or the provider's "
                  "NAT is in between; use the check page",
                  0),
              0u);
    EXPECT_EQ(file("IP_Actu.php"), "203.0.113.9\r\n");
}

TEST_F(AddressSourceTest, TheSuffixPublishesTheOtherHostsAddressInTheIpv6File) {
    // The suffix supplies the last 64 bits and the answered address the first 64: 2001:db8:1:0 and
    // 1234:5678:9abc:def0. The capitals are published in lower case, and the IPv4 file is not
    // affected.
    load("http://127.0.0.1:9/ip", "Address family=Both\r\nIPv6 suffix=::1234:5678:9ABC:DEF0\r\n");
    rig.internet.fetches = {Answer("203.0.113.7"), Answer(kV6)};
    console.CommandStart_Click();
    EXPECT_EQ(file("IP_Actu.php"), "203.0.113.7\r\n");
    EXPECT_EQ(file("IP_Actu6.php"), "2001:db8:1:0:1234:5678:9abc:def0\r\n");

    // A new prefix is a new address.
    rig.internet.fetches = {Answer("203.0.113.7"), Answer("2001:db8:2:0:30bc:f2ff:fe8e:6e17")};
    Ticks(console, 120);
    EXPECT_EQ(file("IP_Actu6.php"), "2001:db8:2:0:1234:5678:9abc:def0\r\n");
}

TEST_F(AddressSourceTest, SelfCheckSaysTheSourceTheCheckPageAndTheSuffix) {
    // A suffix is set here although only IPv4 is checked, and the settings still pass.
    load("http://127.0.0.1:9/ip",
         "Address source=Router\r\nAddress family=IPv4\r\nIPv6 suffix=::1\r\n");
    source->answers = {RouterSays("203.0.113.9")};
    rig.internet.answer("203.0.113.9");
    bool passed = false;
    std::vector<std::string> lines = selfCheck(&passed);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "router over IPv4: ok - UPnP-IGD at 192.168.1.1 says 203.0.113.9");
    EXPECT_EQ(lines[2],
              "check page over IPv4: ok - http://127.0.0.1:9/ip answered 203.0.113.9, as the "
              "router did");
    EXPECT_TRUE(passed);

    // Without a check page the page's line is gone and the suffix's line follows the interface's.
    load("", "Address source=Interface\r\nAddress family=IPv6\r\nIPv6 suffix=::1\r\n");
    source->answers = {InterfaceHolds(kV6, "eth0")};
    lines = selfCheck(&passed);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("settings: ok", 0), 0u) << "no check page is needed";
    EXPECT_EQ(lines[1], std::string("interface over IPv6: ok - eth0 holds ") + kV6);
    // The first 64 bits of kV6 with ::1 are 2001:db8:1:0:0:0:0:1, written short as 2001:db8:1::1.
    EXPECT_EQ(lines[2], std::string("IPv6 suffix over IPv6: ok - the /64 of ") + kV6 +
                            " with ::1 gives 2001:db8:1::1");
    EXPECT_TRUE(passed);
}

TEST_F(AddressSourceTest, SettingsThatCannotServeAreRefusedNamingTheirKey) {
    // The source's name is matched with its case, so "router" is refused. 2001:db8::1 has bits set
    // in the prefix half, where a suffix must have none, and :: has none set at all.
    const struct {
        const char* http;
        const char* cause;
    } rows[] = {
        {"Address source=router\r\n", "[HTTP] Address source=router is none of"},
        {"IPv6 suffix=2001:db8::1\r\n", "[HTTP] IPv6 suffix=2001:db8::1 is not an interface"},
        {"IPv6 suffix=::\r\n", "[HTTP] IPv6 suffix=:: is all zero"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.http);
        load("http://127.0.0.1:9/ip", row.http);
        bool passed = true;
        const std::vector<std::string> lines = selfCheck(&passed);
        ASSERT_FALSE(lines.empty());
        // The settings' verdict is the first line, and it has to quote the key and value as
        // written.
        EXPECT_NE(lines[0].find(row.cause), std::string::npos) << lines[0];
        EXPECT_FALSE(passed);
    }
    // The settings window's OK refuses the suffix the same way.
    ConnectionSettings chosen;
    chosen.ipv6Suffix = "2001:db8::1";
    const SettingsWriteOutcome refused = CheckConnectionSettings(chosen);
    EXPECT_FALSE(refused.ok);
    // The field tells the window which entry to point at.
    EXPECT_EQ(refused.field, SettingsField::Ipv6Suffix);
    EXPECT_EQ(refused.message.rfind("[HTTP] IPv6 suffix=2001:db8::1", 0), 0u);
    // Written back as chosen, read back the same.
    chosen = ReadConnectionSettings(console.location());
    chosen.addressSource = "Interface";
    chosen.ipv6Suffix = "::1234:5678:9abc:def0";
    ASSERT_TRUE(WriteConnectionSettings(console.location(), chosen).ok);
    const ConnectionSettings read = ReadConnectionSettings(console.location());
    EXPECT_EQ(read.addressSource, "Interface");
    EXPECT_EQ(read.ipv6Suffix, "::1234:5678:9abc:def0");
}

}  // namespace
