// SPDX-License-Identifier: GPL-3.0-or-later
// [HTTP] Address family and the addresses of this machine: which family each
// fetch asks over, what each part of a dual check publishes, and the stable
// address that replaces a temporary one; driven through the console on fakes.
#include <gtest/gtest.h>
#include <linux/if_addr.h>

#include <arpa/inet.h>

#include <sstream>
#include <string>
#include <vector>

#include "ConsoleFixture.h"
#include "app/CheckNotifications.h"
#include "app/ServiceModes.h"
#include "base/FileIO.h"
#include "fixtures/FakePorts.h"
#include "fixtures/SettingsText.h"

namespace {

// Each test scripts what the check page will answer, starts the console with CommandStart_Click,
// and compares the resulting uploads, files, captions and log with literal expectations. Answers
// queue in rig.internet.fetches and are used up one per fetch, so with both families on, the IPv4
// answer stands before the IPv6 one for every check. Later checks come from ticks of the fake
// clock or from an address event sent by hand. The churn tests at the end replace the queue with a
// machine that works out its answer at the moment of the fetch.
const char* kV4 = "203.0.113.7";
const char* kV6 = "2001:db8:1:0:30bc:f2ff:fe8e:6e17";
// This shares the prefix 2001:db8:1:0 with kV6, so kV6 can stand in for it. kV6New keeps the last
// 64 bits of kV6 under 2001:db8:2:0, which makes it the same host after a change of prefix.
const char* kV6Temporary = "2001:db8:1:0:1a74:5e2f:9c01:ab42";
const char* kV6New = "2001:db8:2:0:30bc:f2ff:fe8e:6e17";

// The body ends in a bare line feed while the published files end in CR LF, so an expected file
// shows that the address was taken out of the answer and not copied with it.
FetchResult Answer(const std::string& body) {
    return FetchResult{true, body + "\n", {}};
}
// The text matters: the failure tests expect it word for word behind "over IPv6: ".
FetchResult Refused() {
    return FetchResult{false, {}, "the connection to the check page was refused"};
}

// One entry of the kernel's address list, on interface 2 with a /64. The preferred lifetime
// defaults to an hour; a deprecated address is given 0 with its flag. The text must be an IPv6
// literal, or inet_pton writes no bytes. The age is left to the caller.
KernelAddress Own(const char* text, std::uint32_t flags, std::uint32_t preferred = 3600) {
    KernelAddress address;
    address.family = AF_INET6;
    address.interfaceIndex = 2;
    address.prefixLength = 64;
    address.flags = flags;
    address.preferredSeconds = preferred;
    inet_pton(AF_INET6, text, address.bytes.data());
    return address;
}

// Keeps the notifications in the order sent, so comparing the whole list also proves that nothing
// else was sent.
struct RecordingNotifier : Notifier {
    std::vector<Notification> sent;
    void notify(const Notification& n) override { sent.push_back(n); }
};

class AddressFamilyTest : public ConsoleFixture {
  protected:
    // The settings must be on disk before Load, which reads them. TTimer=2 is the two-minute
    // interval that nextCheck's 120 ticks rely on. Each key in http needs its own CR LF; an empty
    // http leaves the keys absent.
    void load(const std::string& http) {
        rig.writeSettings(SettingsText{.settings = "TTimer=2\r\n", .http = http}.text());
        console.Load();
    }
    std::string file(const char* name) const { return ReadFileOrEmpty(dir.file(name)); }
    // Lists the uploads as "name=bytes", in order, since uploadCalls was last cleared. A test
    // about a later check clears it first, or the uploads of the start would be counted too.
    std::vector<std::string> uploadedNames() const {
        std::vector<std::string> names;
        for (const UploadCall& call : rig.internet.uploadCalls) {
            names.push_back(call.remoteName + "=" + call.fileBytes);
        }
        return names;
    }
    // One periodic check (every two minutes).
    void nextCheck() { Ticks(console, 120); }
};

TEST_F(AddressFamilyTest, EachChoiceAsksOverItsFamiliesAndPublishesItsFiles) {
    // A row gives the setting, the families expected in fetch order, the answers in the same order
    // and the uploads they lead to. "both" against "Both" shows that the word is matched with its
    // case.
    const struct {
        const char* setting;  // nullptr: the key is absent
        std::vector<IpFamily> asked;
        std::vector<FetchResult> answers;
        std::vector<std::string> uploads;
    } rows[] = {
        {nullptr, {IpFamily::Any}, {Answer(kV6)}, {std::string("IP_Actu.php=") + kV6 + "\r\n"}},
        {"IPv4", {IpFamily::V4}, {Answer(kV4)}, {std::string("IP_Actu.php=") + kV4 + "\r\n"}},
        {"IPv6", {IpFamily::V6}, {Answer(kV6)}, {std::string("IP_Actu.php=") + kV6 + "\r\n"}},
        {"Both",
         {IpFamily::V4, IpFamily::V6},
         {Answer(kV4), Answer(kV6)},
         {std::string("IP_Actu.php=") + kV4 + "\r\n", std::string("IP_Actu6.php=") + kV6 + "\r\n"}},
        // Any other word: as when the key is absent.
        {"both", {IpFamily::Any}, {Answer(kV4)}, {std::string("IP_Actu.php=") + kV4 + "\r\n"}},
        {"IPv4,IPv6", {IpFamily::Any}, {Answer(kV4)}, {std::string("IP_Actu.php=") + kV4 + "\r\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting != nullptr ? row.setting : "(absent)");
        // A fresh directory and rig for each row: an address saved by the row before would make
        // the same answer look unchanged, and nothing would be uploaded.
        TempDir place;
        ConsoleRig one(place.path());
        one.writeSettings(SettingsText{
            .http = row.setting != nullptr ? std::string("Address family=") + row.setting + "\r\n"
                                           : std::string()}
                              .text());
        one.console.Load();
        one.internet.fetches = {row.answers.begin(), row.answers.end()};
        one.console.CommandStart_Click();
        // Comparing the whole list also fixes the number of fetches: one for a single family, two
        // for Both.
        EXPECT_EQ(one.internet.fetchedFamilies, row.asked);
        std::vector<std::string> uploads;
        for (const UploadCall& call : one.internet.uploadCalls) {
            uploads.push_back(call.remoteName + "=" + call.fileBytes);
            // The local file lies in the settings directory under the name it has on the server.
            EXPECT_EQ(call.localPath, place.file(call.remoteName));
        }
        EXPECT_EQ(uploads, row.uploads);
        // Both changes two files at the first check and so beeps twice; the other rows beep once.
        EXPECT_EQ(one.window.beeps, static_cast<int>(row.uploads.size()))
            << "each change its own alarm";
    }
}

TEST_F(AddressFamilyTest, BothPublishesEachFileWhenItsOwnAddressChanges) {
    load("Address family=Both\r\n");
    // The first two answers serve the start, the last two the next check. Only the IPv6 answer
    // differs between them, so only IP_Actu6.php may go out again.
    rig.internet.fetches = {Answer(kV4), Answer(kV6), Answer(kV4), Answer(kV6New)};
    console.CommandStart_Click();
    // Drops what the start logged and uploaded, so that the comparisons below see the second check
    // alone.
    console.LogDirect.clear();
    rig.internet.uploadCalls.clear();
    nextCheck();

    EXPECT_EQ(uploadedNames(),
              (std::vector<std::string>{std::string("IP_Actu6.php=") + kV6New + "\r\n"}));
    EXPECT_EQ(file("IP_Actu.php"), std::string(kV4) + "\r\n");
    EXPECT_EQ(file("IP_Actu6.php"), std::string(kV6New) + "\r\n");
    EXPECT_EQ(console.LogDirect, LogEntry("Transfert OK", kV6New));
    EXPECT_EQ(console.controls.LabelIpCaption, kV4);
    EXPECT_EQ(console.controls.LabelIp6Caption, kV6New);
    // With both families on, IPActu stays the IPv4 address; the IPv6 one is read through
    // ipv6Address().
    EXPECT_EQ(IPActu, kV4);
    EXPECT_EQ(console.ipv6Address(), kV6New);
    EXPECT_EQ(rig.tray.published, (std::vector<std::string>{std::string("IPv4 ") + kV4,
                                                            std::string("IPv6 ") + kV6New}));
    // Every drawing showed each address in its own place.
    for (const auto& [four, six] : rig.window.drawnAddresses) {
        // A colon tells the families apart in text: an IPv6 address has one, a dotted IPv4 address
        // does not. An address drawn in the other's place, even once, fails here.
        EXPECT_EQ(four.find(':'), std::string::npos) << four;
        EXPECT_NE(six.find(':'), std::string::npos) << six;
    }
}

// A change is confirmed by the second check page over its own family.
TEST_F(AddressFamilyTest, EachFamilysChangeIsConfirmedOverItsOwnFamily) {
    // The fake looks this page up by its URL in pages, while the first check page draws on
    // fetches. The two queues can therefore disagree for one family only.
    const std::string second = "http://127.0.0.1:9/second";
    const struct {
        const char* name;
        std::vector<FetchResult> secondAnswers;
        std::vector<std::string> uploads;
    } rows[] = {
        {"both agree",
         {Answer(kV4), Answer(kV6)},
         {std::string("IP_Actu.php=") + kV4 + "\r\n", std::string("IP_Actu6.php=") + kV6 + "\r\n"}},
        {"the IPv6 answers differ",
         {Answer(kV4), Answer(kV6New)},
         {std::string("IP_Actu.php=") + kV4 + "\r\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir place;
        ConsoleRig one(place.path());
        one.writeSettings(
            SettingsText{.http = "Address family=Both\r\nSecond check page=" + second + "\r\n"}
                .text());
        one.console.Load();
        // The first page gives the same answers in both rows. In the second row the second page
        // says kV6New where the first said kV6, so the IPv6 change stays unconfirmed and
        // unpublished while IPv4 goes through.
        one.internet.fetches = {Answer(kV4), Answer(kV6)};
        one.internet.pages[second] = {row.secondAnswers.begin(), row.secondAnswers.end()};
        one.console.CommandStart_Click();
        // Each family is fetched and confirmed before the next one starts, which puts the second
        // page at positions 1 and 3. The order holds when the answers differ too.
        EXPECT_EQ(one.internet.fetchedFamilies,
                  (std::vector<IpFamily>{IpFamily::V4, IpFamily::V4, IpFamily::V6, IpFamily::V6}));
        EXPECT_EQ(one.internet.fetchedUrls[1], second);
        EXPECT_EQ(one.internet.fetchedUrls[3], second);
        std::vector<std::string> uploads;
        for (const UploadCall& call : one.internet.uploadCalls) {
            uploads.push_back(call.remoteName + "=" + call.fileBytes);
        }
        EXPECT_EQ(uploads, row.uploads);
    }
}

TEST_F(AddressFamilyTest, OneFamilyFailingLeavesTheOtherPublishing) {
    load("Address family=Both\r\n");
    rig.internet.fetches = {Answer(kV4), Refused()};
    console.CommandStart_Click();

    EXPECT_EQ(uploadedNames(),
              (std::vector<std::string>{std::string("IP_Actu.php=") + kV4 + "\r\n"}));
    EXPECT_EQ(console.controls.LabelIpCaption, kV4);
    EXPECT_EQ(console.controls.LabelIp6Caption, "Erreur HTTP");
    // The IPv4 cause stays empty: each family keeps its own cause, so a working one is not shown
    // as failed.
    EXPECT_EQ(console.controls.FailureCause, "");
    EXPECT_EQ(console.controls.FailureCause6,
              "over IPv6: the connection to the check page was refused");
    // One failed family is enough for the whole check to count as failed, and for --once to report
    // it in its exit status, although the other family was published.
    EXPECT_TRUE(console.fetchFailed());
    EXPECT_EQ(OnceStatus(console), kOnceCheckPageFailed);
    // Start's closing entry is the IPv4 part's, as without Both.
    EXPECT_EQ(console.LogDirect, LogEntry("Transfert OK", kV4) + LogEntry("Erreur HTTP", "?") +
                                     LogEntry("Transfert OK", kV4));

    // The IPv6 side comes back: published, the IPv4 side untouched.
    rig.internet.uploadCalls.clear();
    // IPv4 answers the same address as before and was uploaded then, so only the IPv6 file is due.
    rig.internet.fetches = {Answer(kV4), Answer(kV6)};
    nextCheck();
    EXPECT_EQ(uploadedNames(),
              (std::vector<std::string>{std::string("IP_Actu6.php=") + kV6 + "\r\n"}));
    EXPECT_FALSE(console.fetchFailed());
    EXPECT_EQ(console.controls.FailureCause6, "");
}

TEST_F(AddressFamilyTest, AFailedIpv6UploadIsOwedAcrossARestart) {
    load("Address family=Both\r\n");
    rig.internet.fetches = {Answer(kV4), Answer(kV6)};
    // Upload results are used in upload order: IPv4 succeeds, IPv6 fails.
    rig.internet.uploads = {true, false};
    console.CommandStart_Click();
    EXPECT_TRUE(console.uploadPending());
    // The debt is a file beside the address file, one per family. That is how it outlives the
    // process and how only the failed upload is repeated.
    EXPECT_TRUE(IsRegularFile(dir.file("IP_Actu6.pending")));
    EXPECT_FALSE(IsRegularFile(dir.file("IP_Actu.pending")));
    // The first console is closed before a second one opens the same directory, as in a real
    // restart.
    console.Unload();

    // No settings are written here: the new rig reads the settings, addresses and pending mark the
    // first one left.
    ConsoleRig again(dir.path());
    again.console.Load();
    EXPECT_EQ(again.console.controls.LabelIp6Caption, kV6) << "read back from IP_Actu6.php";
    EXPECT_TRUE(again.console.uploadPending());
    // Both answers match the saved addresses, so no change asks for an upload and the pending mark
    // alone causes the one below.
    again.internet.fetches = {Answer(kV4), Answer(kV6)};
    again.console.CommandStart_Click();
    ASSERT_EQ(again.internet.uploadCalls.size(), 1u) << "the owed one only";
    EXPECT_EQ(again.internet.uploadCalls[0].remoteName, "IP_Actu6.php");
    EXPECT_FALSE(again.console.uploadPending());
}

TEST_F(AddressFamilyTest, AnAnswerOfTheOtherFamilyIsAFailure) {
    const struct {
        const char* setting;
        const char* answer;
        // nullptr means the answer is accepted.
        const char* cause;
    } rows[] = {
        {"IPv4", kV6, "over IPv4: the check page answered 2001:db8:1:0:30bc:f2ff:fe8e:6e17"},
        {"IPv6", kV4, "over IPv6: the check page answered 203.0.113.7"},
        // A dual-stack server's mapped IPv4 answer is IPv4: right over IPv4.
        {"IPv4", "::ffff:203.0.113.7", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.setting) + " " + row.answer);
        TempDir place;
        ConsoleRig one(place.path());
        one.writeSettings(
            SettingsText{.http = std::string("Address family=") + row.setting + "\r\n"}.text());
        one.console.Load();
        one.internet.answer(row.answer);
        one.console.CommandStart_Click();
        if (row.cause == nullptr) {
            EXPECT_EQ(one.console.controls.LabelIpCaption, "203.0.113.7");
            continue;
        }
        EXPECT_EQ(one.console.controls.LabelIpCaption, "Erreur HTTP");
        // rfind from position 0 is a test for the beginning, so the cause may go on after the
        // expected words.
        EXPECT_EQ(one.console.controls.FailureCause.rfind(row.cause, 0), 0u)
            << one.console.controls.FailureCause;
        EXPECT_TRUE(one.internet.uploadCalls.empty());
    }
}

TEST_F(AddressFamilyTest, ATemporaryAnswerPublishesTheStableAddress) {
    // The check page answers kV6Temporary in every row; the machine's own addresses and the
    // setting decide what is published. IFA_F_MANAGETEMPADDR marks the address that temporary ones
    // are made from. In the third row it is deprecated with no preferred time left, so the
    // temporary one goes out with a cause to say so. In the last row the answer is not among the
    // machine's addresses and is published as seen.
    const struct {
        const char* name;
        const char* http;
        std::vector<KernelAddress> own;
        const char* published;
        bool cause;
    } rows[] = {
        {"stable for temporary",
         "",
         {Own(kV6, IFA_F_MANAGETEMPADDR), Own(kV6Temporary, IFA_F_TEMPORARY)},
         kV6,
         false},
        {"as seen when asked",
         "Temporary IPv6=Vrai\r\n",
         {Own(kV6, IFA_F_MANAGETEMPADDR), Own(kV6Temporary, IFA_F_TEMPORARY)},
         kV6Temporary,
         false},
        {"no usable stable address",
         "",
         {Own(kV6, IFA_F_MANAGETEMPADDR | IFA_F_DEPRECATED, 0), Own(kV6Temporary, IFA_F_TEMPORARY)},
         kV6Temporary,
         true},
        {"not this machine's", "", {Own(kV6, IFA_F_MANAGETEMPADDR)}, kV6Temporary, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir place;
        ConsoleRig one(place.path());
        one.writeSettings(SettingsText{.http = row.http}.text());
        one.console.Load();
        const std::vector<KernelAddress> own = row.own;
        // Takes the place of the kernel's list, so the outcome does not depend on the machine
        // running the test. The lambda holds its own copy of the row's list.
        one.console.ownAddresses = [own](std::string*) { return std::optional(own); };
        one.internet.answer(kV6Temporary);
        one.console.CommandStart_Click();
        EXPECT_EQ(ReadFileOrEmpty(place.file("IP_Actu.php")), std::string(row.published) + "\r\n");
        EXPECT_EQ(one.console.controls.LabelIpCaption, row.published);
        // A cause can stand beside a published address: here it is a remark and not a failure.
        EXPECT_EQ(one.console.controls.FailureCause.empty(), !row.cause)
            << one.console.controls.FailureCause;
    }
}

TEST_F(AddressFamilyTest, EachFamilyHasItsOwnNotifications) {
    RecordingNotifier desktop;
    CheckNotifications notifications(desktop);
    console.setObserver(&notifications);
    load("Address family=Both\r\n");
    // With both addresses known beforehand, the first IPv4 answer is no news, and the later IPv6
    // change can name the address it came from. The second argument selects the IPv6 side.
    notifications.setKnownAddress(kV4);
    notifications.setKnownAddress(kV6, true);
    // IPv6 fails at three checks in a row while IPv4 works; then a new IPv6
    // address.
    rig.internet.fetches = {Answer(kV4), Refused(), Answer(kV4), Refused(),
                            Answer(kV4), Refused(), Answer(kV4), Answer(kV6New)};
    console.CommandStart_Click();
    nextCheck();
    nextCheck();
    nextCheck();
    std::vector<std::string> bodies;
    for (const Notification& n : desktop.sent) {
        bodies.push_back(n.title + ": " + n.body);
    }
    // Three failures in a row give one notification, and the IPv4 successes between them neither
    // reset it nor send one of their own.
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "Quorvel: check failed: over IPv6: the connection to the check page "
                          "was refused",
                          std::string("Quorvel: new public address: The public address changed "
                                      "from ") +
                              kV6 + " to " + kV6New + " and was published."}));
}

TEST_F(AddressFamilyTest, AnAddressEventBringsACheckWithinThreeSeconds) {
    load("");
    rig.internet.answer(kV4);
    console.CommandStart_Click();
    // Twenty seconds into a two-minute interval, and the loop below adds ten at most, so a fetch
    // seen there can only come from the event.
    Ticks(console, 20);
    const std::size_t before = fetches();
    rig.addressEvents.send(SystemEvent::AddressChanged);
    int waited = 0;
    while (fetches() == before && waited < 10) {
        // Clock and timer are advanced by hand, one second at a time, to count the seconds until
        // the fetch.
        rig.bootClock.advanceSeconds(1);
        console.Timer1_Timer();
        ++waited;
    }
    // At least one second: the check waits for a tick and does not run inside the event.
    EXPECT_GE(waited, 1);
    EXPECT_LE(waited, 3);
    EXPECT_EQ(fetches(), before + 1);
}

// A machine whose kernel picks a passing address for the page while it is
// held: the check page answers what the connection came from.
struct ChurningMachine : FakeInternet {
    // Set in SetUp, as the clock belongs to the rig, which is built after the machine. It is read
    // only while the passing address is held.
    const FakeBootClock* clock = nullptr;
    std::string passing;  // an address that comes and goes, or a new one
    bool held = false;    // the machine holds passing
    std::int64_t heldSinceMs = 0;
    bool goesDuringFetch = false;  // passing goes while the page answers
    int passingAnswers = 0;

    void startFetch(const std::string& url, IpFamily family, FetchDone done) override {
        // The queue is replaced by a single answer just before the base class takes it, so the
        // page always reflects the machine's state at the fetch.
        if (family == IpFamily::V6 && held) {
            ++passingAnswers;
            fetches = {Answer(passing)};
            // When the address goes during the fetch, it has left own() before the answer is
            // delivered, so the console is told an address the machine no longer has.
            held = !goesDuringFetch;
        } else {
            // Otherwise IPv6 answers the temporary address, for which the stable kV6 is to be
            // published.
            fetches = {Answer(family == IpFamily::V6 ? kV6Temporary : kV4)};
        }
        FakeInternet::startFetch(url, family, std::move(done));
    }
    std::vector<KernelAddress> own() const {
        std::vector<KernelAddress> list{Own(kV6, IFA_F_MANAGETEMPADDR),
                                        Own(kV6Temporary, IFA_F_TEMPORARY)};
        for (KernelAddress& a : list) {
            // An hour old, so the two lasting addresses are well past the settling time and only
            // the passing one can be too young.
            a.ageMs = 3600000;
        }
        if (held) {
            list.push_back(Own(passing.c_str(), IFA_F_PERMANENT));
            // The age follows the boot clock, so it grows with step() and starts again from zero
            // at each hold(true).
            list.back().ageMs = clock->ms - heldSinceMs;
        }
        return list;
    }
};

class ChurnTest : public ::testing::Test {
  protected:
    TempDir dir;
    ChurningMachine machine;
    // The rig takes the machine's address when it is built, so the machine has to be declared
    // before it.
    ConsoleRig rig{dir.path(), "quorvel", RigPorts{.internet = &machine}};
    FormConsole& console = rig.console;

    void SetUp() override {
        machine.clock = &rig.bootClock;
        // With an hour between checks, no periodic check falls within these tests; each fetch
        // after the start comes from an address event.
        rig.writeSettings(
            SettingsText{.settings = "TTimer=60\r\n", .http = "Address family=Both\r\n"}.text());
        console.Load();
        // The list is built anew each time the console asks, so it shows whether the passing
        // address is held at that moment.
        console.ownAddresses = [this](std::string*) { return std::optional(machine.own()); };
        console.CommandStart_Click();  // publishes IPv4 and the stable IPv6 address
    }
    // The machine takes or drops the passing address, and the kernel says so.
    void hold(bool held) {
        // State and time are set before the event goes out, so whatever it sets off already finds
        // the new state.
        machine.held = held;
        machine.heldSinceMs = rig.bootClock.ms;
        rig.addressEvents.send(SystemEvent::AddressChanged);
    }
    // 100 ms of boot time, with the tick on whole seconds.
    void step() {
        rig.bootClock.ms += 100;
        // Needs a clock that starts on a multiple of 100 ms; otherwise the remainder is never 0
        // and no tick comes.
        if (rig.bootClock.ms % 1000 == 0) {
            console.Timer1_Timer();
        }
    }
    // Includes the upload made in SetUp, so the list starts with one entry, the stable address.
    std::vector<std::string> sixUploads() const {
        std::vector<std::string> bytes;
        for (const UploadCall& call : machine.uploadCalls) {
            if (call.remoteName == "IP_Actu6.php") {
                bytes.push_back(call.fileBytes);
            }
        }
        return bytes;
    }
};

// An address toggled every 0.7 s for a minute: the longest wait of a burst
// fires mid-churn and the page answers the passing address, which came less
// than a second ago or went while the page answered. Only the stable address
// is ever published.
TEST_F(ChurnTest, AnAddressThatComesAndGoesIsNeverPublished) {
    const struct {
        const char* name;
        bool goesDuringFetch;
    } rows[] = {{"it came a moment ago", false}, {"it went while the page answered", true}};
    // Both rows run on the same console, so the single upload expected below is still the one from
    // SetUp, even after the second row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        machine.passing = "2001:db8:1::99";
        machine.goesDuringFetch = row.goesDuringFetch;
        machine.passingAnswers = 0;
        // 600 steps of 100 ms make a minute. The address toggles at steps 7, 14 and so on up to
        // 595, which is 85 times.
        for (int tenth = 1; tenth <= 600; ++tenth) {
            if (tenth % 7 == 0) {
                hold(!machine.held);
            }
            step();
        }
        hold(false);
        // Ten quiet seconds after the last event, so a check still waiting has run before the
        // result is read.
        for (int tenth = 0; tenth < 100; ++tenth) {
            step();
        }
        // Without this the test could pass with the passing address never having been answered.
        EXPECT_GE(machine.passingAnswers, 2) << "the page saw the passing address mid-churn";
        EXPECT_EQ(sixUploads(), std::vector<std::string>{std::string(kV6) + "\r\n"});
        EXPECT_EQ(ReadFileOrEmpty(dir.file("IP_Actu6.php")), std::string(kV6) + "\r\n");
        EXPECT_EQ(console.controls.LabelIp6Caption, kV6);
    }
}

// A new address that stays (with the DAD of a new prefix skipped) is
// published within seconds of its event: once it has held for long enough.
TEST_F(ChurnTest, ANewAddressThatStaysIsPublishedWithinSeconds) {
    machine.passing = kV6New;
    const std::int64_t came = rig.bootClock.ms;
    hold(true);
    // The second IPv6 upload is the new address, the first being SetUp's. The 30-second limit ends
    // the loop if it never comes.
    while (sixUploads().size() < 2 && rig.bootClock.ms - came < 30000) {
        step();
    }
    ASSERT_EQ(sixUploads().size(), 2u);
    EXPECT_EQ(sixUploads().back(), std::string(kV6New) + "\r\n");
    // Not before the settling time either: an earlier upload would mean that a passing address
    // could get out as well.
    EXPECT_GE(rig.bootClock.ms - came, kSettledAddressMs);
    EXPECT_LE(rig.bootClock.ms - came, 5000) << "the interval is an hour";
}

TEST_F(AddressFamilyTest, SelfCheckGivesOneVerdictPerFamily) {
    load("Address family=Both\r\n");
    rig.internet.fetches = {Answer(kV4), Refused()};
    std::vector<std::string> lines;
    // Starts as true, so the false expected at the end has to come from the callback.
    bool passed = true;
    // The fake serves as both the fetching and the uploading port. The console is never started
    // here: the self-check works from the settings at its location.
    RunSelfCheck(
        console.location(), rig.internet, rig.internet,
        [&lines](const std::string& line) { lines.push_back(line); },
        [&passed](bool all) { passed = all; });
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "check page over IPv4: ok - http://127.0.0.1:9/ip answered 203.0.113.7");
    EXPECT_EQ(lines[2],
              "check page over IPv6: FAILED - over IPv6: the connection to the check page was "
              "refused");
    EXPECT_EQ(rig.internet.fetchedFamilies, (std::vector<IpFamily>{IpFamily::V4, IpFamily::V6}));
    // One family failing fails the verdict as a whole, though IPv4 was fine.
    EXPECT_FALSE(passed);
}

}  // namespace
