// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// This machine's own addresses as the kernel reports them over rtnetlink:
// the answer of an address dump (RTM_GETADDR) and the address events
// (RTM_NEWADDR, RTM_DELADDR). Plain Linux sockets, no Qt.

// One address of one interface.
struct KernelAddress {
    int family = 0;  // AF_INET or AF_INET6
    std::uint32_t interfaceIndex = 0;
    unsigned prefixLength = 0;
    unsigned scope = 0;       // RT_SCOPE_UNIVERSE (0) for a global address
    std::uint32_t flags = 0;  // IFA_F_* (the 32-bit IFA_FLAGS when the kernel sends it)
    // Seconds left (IFA_CACHEINFO); 0xFFFFFFFF is forever, also when absent.
    std::uint32_t preferredSeconds = 0xFFFFFFFFu;
    std::uint32_t validSeconds = 0xFFFFFFFFu;
    std::array<unsigned char, 16> bytes{};  // the first 4 for IPv4
    bool removed = false;                   // from an RTM_DELADDR
    // When the kernel made it (IFA_CACHEINFO), in hundredths of a second of
    // its uptime; and its age when read, or -1 when unknown.
    std::optional<std::uint32_t> createdCentiseconds;
    std::int64_t ageMs = -1;

    // The address in its usual text form ("203.0.113.7", "2001:db8::1").
    std::string text() const;
    bool global() const { return scope == 0; }
    // Neither still in duplicate-address detection, nor failed it, nor past
    // its preferred lifetime: an address new connections may use.
    bool usable() const;
};

// What one buffer of netlink messages held.
struct AddressMessages {
    std::vector<KernelAddress> addresses;
    bool done = false;  // NLMSG_DONE: a dump ended
    int error = 0;      // the errno of an NLMSG_ERROR that is not an acknowledgement
};

// Reads the address messages in size bytes received from a NETLINK_ROUTE
// socket. Any input is safe: a message or attribute that is cut short or
// malformed ends the reading there, and what was read before it is kept.
// Messages other than addresses (links, routes) are passed over.
AddressMessages ParseAddressMessages(const unsigned char* data, std::size_t size);

// Every address of this machine now, from an address dump. Nullopt when the
// kernel could not be asked, with why in cause. Bounded: a kernel that stops
// answering ends it after a second.
std::optional<std::vector<KernelAddress>> ReadKernelAddresses(std::string* cause = nullptr);

// One dump of the kernel's routing tables (request, e.g. RTM_GETADDR or
// RTM_GETROUTE, with its family message of messageSize bytes after the
// header), within 1 s. Each batch received goes to take, which says whether
// the dump is done and sets *kernelError to the kernel's refusal. Empty on
// success, otherwise why it failed in a phrase naming the list ("the kernel
// did not finish the route list"), errno set to the system's reason.
struct DumpBatch {
    bool done = false;
    int kernelError = 0;
};
std::string DumpKernelTable(
    std::uint16_t request, const void* message, std::size_t messageSize, const char* listName,
    const std::function<DumpBatch(const unsigned char*, std::size_t)>& take);

// The address to publish for a check page's IPv6 answer. A temporary
// (privacy) address of this machine is replaced by the stable global address
// of the same interface in the same /64; when there is none, the answer stays
// and note says why. An answer that is no temporary address of this machine
// (a stable one, IPv4, or one a router translated) stays as it is.
struct StableChoice {
    std::string address;
    std::string note;  // empty unless a temporary address had to stay
};
StableChoice StableInsteadOfTemporary(const std::string& answer,
                                      const std::vector<KernelAddress>& own);

// How long an address must have been this machine's before it is published:
// well beyond what an address lives that comes and goes in a burst of events,
// and no longer than duplicate address detection and the quiet after an
// event take anyway, so a new prefix is still published at its first check.
inline constexpr std::int64_t kSettledAddressMs = 3000;

// Whether an IPv6 address the check page saw may be published now, from the
// machine's addresses after the fetch (own) and before it (before). Not when
// it is this machine's and younger than kSettledAddressMs or still in
// duplicate-address detection, nor when the machine held it before the fetch
// and no longer does (it went while the page answered). Then the milliseconds
// after which to ask again, and why in note; nullopt when it may be published
// (also an address that is not this machine's, such as one a router
// translated, or one whose age the kernel did not tell).
struct Unsettled {
    std::int64_t waitMs = 0;
    std::string note;
};
std::optional<Unsettled> UnsettledAddress(const std::string& address,
                                          const std::vector<KernelAddress>& own,
                                          const std::vector<KernelAddress>& before);

// Follows the kernel's address events and tells which of them can change the
// public address: a global address that became usable, was deprecated or
// went. Lifetime refreshes (every router advertisement sends one), tentative
// addresses and host or link scopes change nothing.
class AddressWatch {
  public:
    // What the machine holds at the start; nothing of it counts as a change.
    void seed(const std::vector<KernelAddress>& addresses);
    // True when one of these events is such a change.
    bool changed(const std::vector<KernelAddress>& events);

  private:
    enum class State { Tentative, Usable, Deprecated };
    using Key = std::tuple<int, std::uint32_t, std::array<unsigned char, 16>>;
    static State StateOf(const KernelAddress& address);
    std::map<Key, State> known_;
};
