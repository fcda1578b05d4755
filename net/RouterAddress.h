// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TransferAbort;

// The public IPv4 address as the router itself says it, over NAT-PMP (the
// public address request) or UPnP-IGD (GetExternalIPAddress), asked of the
// default gateway only. Plain sockets and libcurl, no Qt. The parsers below
// take any bytes safely; they are what the announcements' listeners use too
// (platform/RouterAnnouncements.h).

enum class RouterProtocol { NatPmp, UpnpIgd };
// "NAT-PMP" or "UPnP-IGD", as the verdicts say it.
const char* RouterProtocolName(RouterProtocol protocol);

// The kernel's IPv4 default route: the gateway's address and its interface.
struct DefaultGateway {
    std::string address;  // "192.0.2.1"
    std::string interface;
};
// From the text of /proc/net/route: the default route of the lowest metric
// that is up and goes through a gateway; nullopt when there is none.
std::optional<DefaultGateway> ParseDefaultGateway(const std::string& procNetRoute);
// The same from the kernel now; nullopt with why in cause.
std::optional<DefaultGateway> ReadDefaultGateway(std::string* cause = nullptr);

// What the router said, or why it said nothing usable.
struct RouterAnswer {
    std::string address;  // the public IPv4 address; empty when cause is set
    RouterProtocol protocol = RouterProtocol::NatPmp;  // which one said it
    std::string gateway;                               // whom it was asked of
    std::string cause;                                 // one line, when address is empty
    bool ok() const { return !address.empty(); }
    // The line Test and --check show: "router: UPnP-IGD at 192.168.1.1 says
    // 203.0.113.9", or "router: " and the cause.
    std::string verdict() const;
};

// The cause of a router's address that may not be published, first in its
// line; the router's words follow in parentheses.
inline constexpr const char* kRouterNotPublicCause =
    "the router's own address is not public: another router or the provider's NAT is in "
    "between; use the check page";

struct RouterQuery {
    // Whom to ask; empty: the kernel's default gateway.
    std::string gateway;
    // Each protocol's bound; the program keeps 3 s.
    std::chrono::milliseconds bound{3000};
    // Thrown from another thread, it ends the query within 50 ms.
    TransferAbort* abort = nullptr;
    // Which protocols to ask (both unless a test or a setting says one).
    bool natPmp = true;
    bool upnp = true;
};

// Asks NAT-PMP, then, when it gives no address, UPnP-IGD (SSDP answered by
// the gateway itself, its description and control URL on the gateway
// only). Blocking, at most twice the bound: for a worker thread. A public
// address is judged by the project's address rules; a private, carrier-grade
// NAT or reserved one (also 0.0.0.0, which a router says when it has no
// address of its own) gives kRouterNotPublicCause.
RouterAnswer AskRouter(const RouterQuery& query = {});

// The parsers (tables of cases in tests/net/RouterAddressTest.cpp).

// A NAT-PMP public address response (opcode 128): the answer to a request and
// the announcement a router multicasts after a change are the same 12 bytes.
struct NatPmpAddressPacket {
    std::uint16_t result = 0;  // 0 is success
    std::uint32_t secondsSinceEpoch = 0;
    std::string address;  // dotted text
};
// Nullopt for anything but a well-formed version-0 address response.
std::optional<NatPmpAddressPacket> ParseNatPmpAddressPacket(const unsigned char* data,
                                                            std::size_t size);

// The address in a SOAP answer to GetExternalIPAddress; nullopt with why in
// cause (a UPnP error, no address, not an IPv4 address). An empty address,
// which an IGD without a public address of its own answers, is "0.0.0.0".
std::optional<std::string> ParseExternalAddressAnswer(const std::string& body, std::string* cause);

// The LOCATION of an SSDP answer ("HTTP/1.1 200 OK" with a LOCATION header);
// empty otherwise.
std::string ParseSsdpLocation(const std::string& datagram);

// What an IGD's description gives for its WAN connection service, each URL
// made absolute against the description's own.
struct IgdService {
    std::string serviceType;  // "urn:schemas-upnp-org:service:WANIPConnection:1"
    std::string controlUrl;
    std::string eventUrl;
};
std::optional<IgdService> ParseIgdDescription(const std::string& xml,
                                              const std::string& descriptionUrl);

// Whether url is http:// on the IPv4 address host (a literal, no name).
bool UrlOnHost(const std::string& url, const std::string& host);

// The IGD of the gateway: its SSDP answer and its description, found within
// bound (abort as in RouterQuery). Nullopt with why in cause.
std::optional<IgdService> FindGatewayIgd(const std::string& gateway,
                                         std::chrono::milliseconds bound, TransferAbort* abort,
                                         std::string* cause);

// One GENA NOTIFY request as it arrives, whole or not.
struct GenaNotify {
    enum class State { Incomplete, Complete, Bad } state = State::Incomplete;
    std::string sid;
    std::optional<std::uint32_t> seq;
    std::string externalAddress;  // empty when the event does not carry it
    std::string cause;            // when Bad
};
// Requests longer than this are refused: an event of one variable is small.
inline constexpr std::size_t kMaxGenaRequestBytes = 16 * 1024;
GenaNotify ParseGenaNotify(const std::string& request);

// A GENA subscription to an IGD's events, or its renewal.
struct GenaSubscription {
    std::string sid;
    int timeoutSeconds = 0;  // what the IGD granted
};
// SUBSCRIBE to eventUrl (on the gateway only) with callbackUrl; a renewal
// when sid is given. Bounded by bound; nullopt with why in cause (also a
// refused renewal, after which a new subscription is due).
std::optional<GenaSubscription> SubscribeGena(const std::string& eventUrl,
                                              const std::string& gateway,
                                              const std::string& callbackUrl,
                                              const std::string& sid, int requestedSeconds,
                                              std::chrono::milliseconds bound, TransferAbort* abort,
                                              std::string* cause);
