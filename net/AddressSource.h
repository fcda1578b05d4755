// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/RouterAddress.h"
#include "ports/InternetPort.h"
#include "ports/TransferTypes.h"

// [HTTP] Address source: where a check learns the public address. The check
// page (the default) asks a page on the user's server; a router tells its
// own public IPv4 address (UPnP-IGD or NAT-PMP); an interface is this
// machine's own global address on the interface of the default route, for a
// machine that holds its public address itself (PPPoE, a server). With a
// router or an interface the check page, where one is set, only confirms.

enum class SourceKind { CheckPage, Router, Interface };

// "Router" or "Interface" (as written; "Check page" and anything else is the
// check page).
SourceKind ReadSourceKind(const std::string& value);
// "Check page", "Router" or "Interface": the setting's words.
const char* SourceKindWord(SourceKind kind);
// "router", "interface" or "check page": how a verdict is headed.
const char* SourceKindName(SourceKind kind);

// What one source said.
struct SourceAnswer {
    bool ok = false;
    std::string address;  // when ok: the bare address the source holds
    // When ok: who told it, as a verdict names it ("UPnP-IGD at 192.168.1.1",
    // "eth0"); the interface's name for an interface.
    std::string teller;
    std::string cause;  // when not ok: what failed and what to do
    // The interface answered (also for a router asked over IPv6, which a
    // router does not translate): judged and said as an interface's.
    bool fromInterface = false;
};

// The seam a check asks a source through. ask runs done exactly once, before
// it returns or later from the event loop (never, once transfers' abortAll
// has ended the query); a source other than the check page answers over
// family (Any: whichever it holds, IPv4 first). A source that blocks asks
// where the check's transfers run (InternetPort::startQuery), off the thread
// of the event loop.
class AddressSource {
  public:
    using Done = std::function<void(SourceAnswer)>;
    virtual ~AddressSource() = default;
    virtual SourceKind kind() const = 0;
    virtual void ask(IpFamily family, InternetPort& transfers, Done done) = 0;
};

// The verdict on what a source said, as every check takes it: ok with the
// address in its canonical form when it is one public address of the family
// asked; otherwise failed with the cause. A router's or an interface's
// address that is not public is never published, whatever Private
// addresses says: the router is behind another router or the provider's
// NAT, or the machine is behind a router.
FetchResult JudgedSourceAnswer(SourceKind kind, IpFamily family, const SourceAnswer& answer);

// The words of a source's good answer in a verdict: "UPnP-IGD at
// 192.168.1.1 says 203.0.113.9", "eth0 holds 203.0.113.9".
std::string SourceSaid(SourceKind kind, const SourceAnswer& answer);

// The check page's verdict on the source's address (pageJudged: its answer
// judged by a check's rules): ok with the source's address when both are the
// same address; otherwise failed, with a cause that names both.
FetchResult PageConfirmsSource(SourceKind kind, const std::string& sourceAddress,
                               const std::string& checkPageUrl, FetchResult pageJudged);

// What the router said (net/RouterAddress.h) as a source's answer: its
// address with "UPnP-IGD at 192.168.1.1" as the teller, or its cause.
SourceAnswer RouterSourceAnswer(const RouterAnswer& answer);

// The router's own public IPv4 address (AskRouter: NAT-PMP, then UPnP-IGD,
// of the default gateway), asked on the worker of the check's transfers and
// ended by their abort switch. Over IPv6, which a router does not translate,
// the interface's stable address answers.
class RouterSource : public AddressSource {
  public:
    // query: whom and how to ask (tests name their own router); its abort is
    // the transfers' switch.
    explicit RouterSource(RouterQuery query = {}) : query_(std::move(query)) {}
    SourceKind kind() const override { return SourceKind::Router; }
    void ask(IpFamily family, InternetPort& transfers, Done done) override;

  private:
    RouterQuery query_;
};

// The kernel's answer for the interface source (net/InterfaceAddress.h):
// asked at once, bounded by the netlink reader's own second.
class InterfaceSource : public AddressSource {
  public:
    SourceKind kind() const override { return SourceKind::Interface; }
    void ask(IpFamily family, InternetPort& transfers, Done done) override;
};

// The source of kind (nullptr for the check page, which the check asks
// itself).
std::shared_ptr<AddressSource> MakeAddressSource(SourceKind kind);
