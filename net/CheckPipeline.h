// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/AddressFamily.h"
#include "net/AddressSource.h"
#include "ports/InternetPort.h"
#include "ports/PublicationTarget.h"
#include "ports/TransferTypes.h"

// One check of the address as every caller runs it (the console's check,
// --check and the settings window's Test): the address source (a router or an
// interface) is asked where one is set, the check page is fetched over one
// family, its answer judged once by a check's rules and read as that family's
// address (with a source, it must give the source's address), an IPv6 suffix
// turns it into another host's, a second check page confirms it where one is
// set, and a log-in check may follow. Each step runs through the internet port and hands on when
// its transfer ends, so the run is the same whether the port answers at once
// or later from an event loop.

// In the order they run: Source, CheckPage, Suffix, SecondPage, Login.
enum class CheckStep { CheckPage, SecondPage, Login, Source, Suffix };

// What one step found.
struct StepVerdict {
    bool ok = false;
    // The check page: the address to publish. The second page: the address
    // both pages agree on, or its own when there was none to compare. The
    // source: its address. The suffix: the other host's address.
    std::string address;
    // The source: who told the address, in words ("eth0 holds 203.0.113.9").
    // The suffix: how its address was made.
    std::string said;
    // The address the pages see, when the address published is another
    // host's (an IPv6 suffix): what a second page must answer.
    std::string seen;
    // Not ok: why, in one line. Ok: what the user should still know (why a
    // temporary address stays, why an address is not published yet).
    std::string cause;
    // Ok and above 0: the address is too new, or already gone, to publish; ask
    // again after this many milliseconds.
    std::int64_t settlingMs = 0;
    // The second page: its answer was compared with the check page's. The
    // check page: its answer was compared with the source's.
    bool compared = false;
    // The log-in: what the server showed of uploads to come.
    std::string notice;
};

// Told of each step as it starts and ends. Every member may be empty.
struct CheckReporter {
    std::function<void(CheckStep step)> started;
    std::function<void(CheckStep step, const StepVerdict& verdict)> ended;
    // The address of the check, once the source, the check page and the
    // suffix have spoken (not with CheckPlan::pageGiven): the verdict that
    // ends up as CheckOutcome::page.
    std::function<void(const StepVerdict& verdict)> answered;
    // Asked before each step and each result: false ends the run where it
    // stands, without telling anyone (the one who asked is gone).
    std::function<bool()> wanted;
};

// The rules an answer is judged by (JudgedAnswer).
using AnswerJudge = std::function<FetchResult(FetchResult fetched, bool allowPrivate)>;

struct CheckPlan {
    // Where the address comes from; null: the check page. Empty
    // checkPageUrl: the source's answer is taken without a page.
    std::shared_ptr<AddressSource> source;
    std::string checkPageUrl;
    // Empty: no second page.
    std::string secondPageUrl;
    IpFamily family = IpFamily::Any;
    bool allowPrivate = false;
    bool temporaryAllowed = true;
    // [HTTP] IPv6 suffix as written; empty: none. An IPv6 address found is
    // published as its /64 with this interface identifier.
    std::string ipv6Suffix;
    // This machine's addresses; empty: not asked (a temporary IPv6 address
    // then stays as the page saw it).
    OwnAddresses own;
    // Read own before each fetch too: an address gone by the answer went
    // while the page answered.
    bool ownBeforeFetch = false;
    // Whether the second page is asked after the check page's verdict. Empty:
    // always (a failed check page leaves the second one to be judged alone).
    std::function<bool(const StepVerdict& page)> confirmWanted;
    // The check page's verdict when it is known already (an address in hand,
    // or why the page was not asked): the run begins after it.
    std::optional<StepVerdict> pageGiven;
    // The target whose check (the FTP log-in) ends the run, when set.
    std::shared_ptr<PublicationTarget> login;
    AnswerJudge judge;  // empty: JudgedAnswer
    // The upload the check page's judged answer calls for, which a port that
    // runs its transfers on a thread of its own starts there at once
    // (InternetPort::FetchJudge); empty: none.
    std::function<std::optional<UploadRequest>(const FetchResult& judged)> uploadFor;
};

struct CheckOutcome {
    // The address found: the source's confirmed by the check page, or the
    // check page's, with the suffix where one is set.
    StepVerdict page;
    std::optional<StepVerdict> source;  // when a source was asked
    std::optional<StepVerdict> suffix;  // when the suffix made the address
    std::optional<StepVerdict> second;  // when the second page was asked
    std::optional<StepVerdict> login;   // when the log-in was checked
    // The check page found an address and the second page, when asked, agreed.
    bool confirmed() const { return page.ok && (!second || second->ok); }
};

// Runs plan's steps in turn through internet; done gets what they found
// (never, when the transfers are aborted or reporter no longer wants it).
void RunCheckPipeline(InternetPort& internet, CheckPlan plan, CheckReporter reporter,
                      std::function<void(const CheckOutcome& outcome)> done);
