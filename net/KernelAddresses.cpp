// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/KernelAddresses.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// Every header is copied out before it is read: a buffer from a socket (or a
// fuzzer) promises no alignment.
template <typename T>
T ReadAt(const unsigned char* at) {
    // The caller vouches for the size: sizeof(T) bytes must be left at this place, as the checks
    // before each call ensure.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Lengths in netlink headers leave out the padding behind a message or attribute, so the walks
// below round them up: 20 stays 20, and 21 becomes 24.
constexpr std::size_t Align4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

// These three sizes are multiples of four already, so a payload starts right behind its header and
// the code below adds them without rounding.
constexpr std::size_t kHeader = sizeof(nlmsghdr);
constexpr std::size_t kAddressHeader = sizeof(ifaddrmsg);
constexpr std::size_t kAttributeHeader = sizeof(rtattr);

// One RTM_NEWADDR or RTM_DELADDR body (after the netlink header). False when
// it is not an address of a known family or is cut short.
bool ReadAddress(const unsigned char* body, std::size_t size, bool removed, KernelAddress& out) {
    if (size < kAddressHeader) {
        return false;
    }
    const auto head = ReadAt<ifaddrmsg>(body);
    // The family fixes how many bytes an address must have. Attributes of another size are ignored
    // below, so the copies cannot overrun the 16 bytes that KernelAddress keeps; 0 marks a family
    // that is not handled.
    const std::size_t length = head.ifa_family == AF_INET    ? 4
                               : head.ifa_family == AF_INET6 ? 16
                                                             : 0;
    if (length == 0) {
        return false;
    }
    out.family = head.ifa_family;
    out.prefixLength = head.ifa_prefixlen;
    out.scope = head.ifa_scope;
    // The header has room for eight flag bits only. IFA_FLAGS, when it comes, replaces them with
    // the full 32, which IFA_F_MANAGETEMPADDR needs.
    out.flags = head.ifa_flags;
    out.interfaceIndex = head.ifa_index;
    out.removed = removed;
    bool haveLocal = false;
    bool haveAddress = false;
    std::size_t at = Align4(kAddressHeader);
    while (at + kAttributeHeader <= size) {
        const auto attribute = ReadAt<rtattr>(body + at);
        // Written as size - at, which cannot wrap because the loop condition keeps at below size.
        // The lower bound also keeps a zero length from repeating the same attribute forever.
        if (attribute.rta_len < kAttributeHeader || attribute.rta_len > size - at) {
            break;  // malformed: what follows cannot be trusted
        }
        const unsigned char* payload = body + at + kAttributeHeader;
        const std::size_t payloadSize = attribute.rta_len - kAttributeHeader;
        switch (attribute.rta_type) {
            case IFA_LOCAL:
                // On a point-to-point link IFA_ADDRESS is the peer's: the
                // local address wins.
                if (payloadSize == length) {
                    // Copied even when IFA_ADDRESS was stored before, so the local address wins
                    // whichever comes first.
                    std::memcpy(out.bytes.data(), payload, length);
                    haveLocal = true;
                }
                break;
            case IFA_ADDRESS:
                // Once the local address is held, the peer's must not overwrite it. On an IPv6
                // interface without a peer, IFA_ADDRESS is usually the one attribute that carries
                // the address.
                if (payloadSize == length && !haveLocal) {
                    std::memcpy(out.bytes.data(), payload, length);
                    haveAddress = true;
                }
                break;
            case IFA_FLAGS:
                if (payloadSize == sizeof(std::uint32_t)) {
                    out.flags = ReadAt<std::uint32_t>(payload);
                }
                break;
            case IFA_CACHEINFO:
                // At least this size, not exactly, so that a longer structure is still read by its
                // known first fields.
                if (payloadSize >= sizeof(ifa_cacheinfo)) {
                    const auto info = ReadAt<ifa_cacheinfo>(payload);
                    out.preferredSeconds = info.ifa_prefered;
                    out.validSeconds = info.ifa_valid;
                    out.createdCentiseconds = info.cstamp;
                }
                break;
            default:
                break;
        }
        at += Align4(attribute.rta_len);
    }
    // Without an address of the right size there is nothing to compare or show, so the entry is
    // refused although its other fields were filled in. The caller must not use out then.
    return haveLocal || haveAddress;
}

// The kernel stamps an address with its uptime in hundredths of a second, as
// its tick counts it: CLOCK_MONOTONIC within a fraction of a second (neither
// counts time asleep). A stamp a little ahead is a new address; one far
// ahead (another clock, in a time namespace) leaves the age unknown.
void StampAges(std::vector<KernelAddress>& addresses) {
    timespec now{};
    // Without a clock the ages stay as they are, and the addresses are still returned.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return;
    }
    // Whole seconds times 100 plus nanoseconds over ten million: 12 s and 340000000 ns give 1234.
    // The cut to 32 bits is wanted, as the kernel's stamp has the same width.
    const auto nowCentiseconds =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 100 +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 10000000);
    for (KernelAddress& address : addresses) {
        if (!address.createdCentiseconds) {
            continue;
        }
        // Both wrap at 2^32 hundredths (497 days); their difference does not.
        const auto age = static_cast<std::int32_t>(nowCentiseconds - *address.createdCentiseconds);
        // Up to 100 hundredths, one second, ahead counts as age 0. Across a wrap, now 5 and stamp
        // 4294967290 differ by 11, so the age is 110 ms. An address older than 2^31 hundredths,
        // about 248 days, also reads as far ahead and keeps its age unset.
        if (age >= -100) {
            address.ageMs = std::max<std::int64_t>(age, 0) * 10;
        }
    }
}

}  // namespace

std::string KernelAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    // An entry that is neither IPv4 nor IPv6 has no text; the empty string stands for that.
    if (family != AF_INET && family != AF_INET6) {
        return {};
    }
    if (inet_ntop(family, bytes.data(), buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

// Not usable means the kernel is still checking the address for duplicates, has found one, or no
// longer prefers it for new connections. A preferred lifetime of 0 says the latter as well, even
// where the deprecated flag is not set.
bool KernelAddress::usable() const {
    return (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED)) == 0 &&
           preferredSeconds != 0;
}

AddressMessages ParseAddressMessages(const unsigned char* data, std::size_t size) {
    AddressMessages parsed;
    std::size_t at = 0;
    // A null buffer gives an empty result instead of a read.
    while (data != nullptr && at + kHeader <= size) {
        const auto header = ReadAt<nlmsghdr>(data + at);
        // A cut or impossible length ends the walk, since the start of the next message can no
        // longer be known. The addresses read so far are kept.
        if (header.nlmsg_len < kHeader || header.nlmsg_len > size - at) {
            break;
        }
        const unsigned char* body = data + at + kHeader;
        const std::size_t bodySize = header.nlmsg_len - kHeader;
        if (header.nlmsg_type == NLMSG_DONE) {
            // The end marker is only noted; the walk goes on to the end of the buffer.
            parsed.done = true;
        } else if (header.nlmsg_type == NLMSG_ERROR) {
            if (bodySize >= sizeof(int)) {
                const int error = ReadAt<int>(body);
                // Zero is an acknowledgement and leaves parsed.error untouched. A refusal sent as
                // -13 is stored as 13, ready for errno.
                if (error != 0) {
                    // The kernel sends the negative errno; the extreme value
                    // has no positive twin.
                    parsed.error = error < 0 && error != INT32_MIN ? -error : EPROTO;
                }
            }
        } else if (header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_DELADDR) {
            KernelAddress address;
            // A fresh KernelAddress is filled for each message, so nothing from an entry that
            // ReadAddress refused leaks into the next.
            if (ReadAddress(body, bodySize, header.nlmsg_type == RTM_DELADDR, address)) {
                parsed.addresses.push_back(address);
            }
        }
        at += Align4(header.nlmsg_len);
    }
    return parsed;
}

std::string DumpKernelTable(
    std::uint16_t request, const void* message, std::size_t messageSize, const char* listName,
    const std::function<DumpBatch(const unsigned char*, std::size_t)>& take) {
    // Returns an empty string on success, otherwise a short text with the reason in errno, which
    // both callers add to their message. The route and address dumps share this one exchange; what
    // the replies mean is left to take.
    const std::string list(listName);
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return "no netlink socket";
    }
    // Closes the socket on all the returns below, so a new early return needs no clean-up of its
    // own.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // Header and message go out as one block. NLMSG_LENGTH counts the header plus messageSize, and
    // that sum is also what nlmsg_len must say.
    std::vector<unsigned char> asked(NLMSG_LENGTH(messageSize));
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(asked.size());
    header.nlmsg_type = request;
    // NLM_F_DUMP asks for the whole table instead of a single entry; the reply then comes as a
    // series of messages closed by NLMSG_DONE.
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = 1;
    std::memcpy(asked.data(), &header, sizeof header);
    std::memcpy(asked.data() + NLMSG_HDRLEN, message, messageSize);
    // The port id stays 0, which is the kernel's own address on a netlink socket.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, asked.data(), asked.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        // The first word of the list's name makes the text: "route list" gives "the route request
        // was refused". A listName should therefore start with the word for its table.
        return "the " + list.substr(0, list.find(' ')) + " request was refused";
    }

    // Big enough for any one message of a dump (the kernel fills a page or two).
    std::vector<unsigned char> buffer(64 * 1024);
    // One deadline for the whole dump, not for each wait, so a kernel that keeps sending without
    // ending cannot hold the caller much beyond a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        // Worked out anew on each turn, so that an interrupted wait or a further buffer uses up
        // the same second.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            // poll leaves errno alone when it times out, so the reason is set here; otherwise the
            // caller would print a stale one.
            errno = polled == 0 ? ETIMEDOUT : errno;
            return "the kernel did not finish the " + list;
        }
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return "the " + list + " could not be received";
        }
        // take sees one received block at a time and must not keep the pointer, as the next recv
        // writes over the same buffer.
        const DumpBatch batch = take(buffer.data(), static_cast<std::size_t>(got));
        // An error counts before the end marker: a buffer carrying both makes the dump fail.
        if (batch.kernelError != 0) {
            errno = batch.kernelError;
            return "the kernel refused the " + list;
        }
        if (batch.done) {
            return {};
        }
    }
}

std::optional<std::vector<KernelAddress>> ReadKernelAddresses(std::string* cause) {
    ifaddrmsg message{};
    // Both families come in one dump; those who use the list pick by KernelAddress::family.
    message.ifa_family = AF_UNSPEC;
    std::vector<KernelAddress> addresses;
    const std::string failed = DumpKernelTable(
        RTM_GETADDR, &message, sizeof message, "address list",
        [&addresses](const unsigned char* data, std::size_t size) {
            AddressMessages parsed = ParseAddressMessages(data, size);
            addresses.insert(addresses.end(), parsed.addresses.begin(), parsed.addresses.end());
            return DumpBatch{parsed.done, parsed.error};
        });
    // A dump that broke off gives no list at all, even if some addresses had come, so that a
    // missing address is not taken for one the machine does not hold.
    if (!failed.empty()) {
        if (cause != nullptr) {
            *cause = "cannot read this machine's addresses from the kernel: " + failed + " (" +
                     std::strerror(errno) + ")";
        }
        return std::nullopt;
    }
    // Done after the dump has ended, so all the ages in the list are measured against a single
    // reading of the clock.
    StampAges(addresses);
    return addresses;
}

StableChoice StableInsteadOfTemporary(const std::string& answer,
                                      const std::vector<KernelAddress>& own) {
    // The answer goes back unchanged unless a replacement is found, so the early returns below
    // mean that the page's address stands.
    StableChoice choice{answer, {}};
    std::array<unsigned char, 16> bytes{};
    // An IPv4 answer, or text that is no address, fails to parse as IPv6 and ends here. Comparing
    // bytes rather than text makes different spellings of one IPv6 address equal.
    if (inet_pton(AF_INET6, answer.c_str(), bytes.data()) != 1) {
        return choice;
    }
    const KernelAddress* temporary = nullptr;
    for (const KernelAddress& address : own) {
        if (address.family == AF_INET6 && !address.removed && address.bytes == bytes &&
            (address.flags & IFA_F_TEMPORARY) != 0) {
            temporary = &address;
            break;
        }
    }
    if (temporary == nullptr) {
        return choice;  // not a privacy address of this machine: as the page saw it
    }
    const KernelAddress* stable = nullptr;
    for (const KernelAddress& address : own) {
        // The replacement must sit on the same interface and share the first 8 bytes, the /64
        // prefix. For a temporary 2001:db8:1:2:a:b:c:d, the address 2001:db8:1:2::10 can stand in,
        // while 2001:db8:1:3::10 cannot.
        if (address.family != AF_INET6 || address.removed || !address.global() ||
            address.interfaceIndex != temporary->interfaceIndex ||
            (address.flags & IFA_F_TEMPORARY) != 0 || !address.usable() ||
            std::memcmp(address.bytes.data(), bytes.data(), 8) != 0) {
            continue;
        }
        // The address the privacy addresses are made from is the one that
        // stays for as long as the prefix does.
        if (stable == nullptr || ((address.flags & IFA_F_MANAGETEMPADDR) != 0 &&
                                  (stable->flags & IFA_F_MANAGETEMPADDR) == 0)) {
            stable = &address;
        }
    }
    // The temporary address is still the answer here; the note tells the user why an address that
    // will change gets published.
    if (stable == nullptr) {
        choice.note = "the check page saw the temporary address " + answer +
                      " of this machine, which has no usable stable address in the same /64 "
                      "on that interface; " +
                      answer + " is published as it is";
        return choice;
    }
    choice.address = stable->text();
    return choice;
}

std::optional<Unsettled> UnsettledAddress(const std::string& address,
                                          const std::vector<KernelAddress>& own,
                                          const std::vector<KernelAddress>& before) {
    // This concerns IPv6 only: an IPv4 address is taken as settled at once.
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    const auto find = [&bytes](const std::vector<KernelAddress>& list) -> const KernelAddress* {
        for (const KernelAddress& held : list) {
            if (held.family == AF_INET6 && !held.removed && held.bytes == bytes) {
                return &held;
            }
        }
        return nullptr;
    };
    const KernelAddress* held = find(own);
    // Absent now but present in before means that the address was lost during the check. Absent
    // from both means it belongs to some other device, and this machine's kernel cannot say how
    // fresh it is.
    if (held == nullptr) {
        if (find(before) == nullptr) {
            return std::nullopt;  // not this machine's own: as the page saw it
        }
        return Unsettled{kSettledAddressMs,
                         "the address " + address +
                             " went from this machine while the check page answered; the "
                             "address that holds is published at the next check"};
    }
    // Tested before the age, because an address under duplicate detection must wait whatever its
    // age is. The full settling time is asked for, as there is no telling when the detection ends.
    if ((held->flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) != 0) {
        return Unsettled{kSettledAddressMs, "the address " + address +
                                                " is still being checked for duplicates on "
                                                "the link; it is published once it holds"};
    }
    // A negative age is an unknown one and does not hold up publication. Otherwise only the rest
    // is waited for: an address 400 ms old gets kSettledAddressMs less 400.
    if (held->ageMs >= 0 && held->ageMs < kSettledAddressMs) {
        return Unsettled{kSettledAddressMs - held->ageMs,
                         "the address " + address + " came " + std::to_string(held->ageMs) +
                             " ms ago; it is published once it has held for " +
                             std::to_string(kSettledAddressMs / 1000) + " s"};
    }
    return std::nullopt;
}

AddressWatch::State AddressWatch::StateOf(const KernelAddress& address) {
    // Tested before usable(), which is false for these flags as well; otherwise an address still
    // under detection would count as deprecated, and its arrival as a change.
    if ((address.flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) != 0) {
        return State::Tentative;
    }
    return address.usable() ? State::Usable : State::Deprecated;
}

void AddressWatch::seed(const std::vector<KernelAddress>& addresses) {
    // Starts afresh, so a second call replaces the old picture instead of adding to it. Addresses
    // already there are taken as known, and a later message that merely repeats one is no change.
    known_.clear();
    for (const KernelAddress& address : addresses) {
        if (address.global() && !address.removed) {
            known_[Key{address.family, address.interfaceIndex, address.bytes}] = StateOf(address);
        }
    }
}

bool AddressWatch::changed(const std::vector<KernelAddress>& events) {
    bool change = false;
    for (const KernelAddress& event : events) {
        // Link-local and other addresses without global scope are not followed, matching the
        // filter in seed.
        if (!event.global()) {
            continue;
        }
        const Key key{event.family, event.interfaceIndex, event.bytes};
        const auto found = known_.find(key);
        const bool wasKnown = found != known_.end();
        // An unknown address is treated like a tentative one. New and tentative is no change;
        // turning usable then is one; a repeat that merely renews the lifetimes is none.
        const State before = wasKnown ? found->second : State::Tentative;
        if (event.removed) {
            if (wasKnown) {
                // The loss of an address that never got past detection is no news, since its
                // arrival was not reported either. The entry goes in both cases, so that a return
                // counts as new.
                change = change || before != State::Tentative;
                known_.erase(found);
            }
            continue;
        }
        const State after = StateOf(event);
        // Going from usable to deprecated counts, and so does the way back. Falling back to
        // tentative does not, but the state is stored, so becoming usable again is reported.
        change = change || (after != State::Tentative && after != before);
        known_[key] = after;
    }
    // The loop has no early exit: all the events must reach known_, even after the first change,
    // or the next call would compare with an outdated state.
    return change;
}
