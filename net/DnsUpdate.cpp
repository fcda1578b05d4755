// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/DnsUpdate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ldns/ldns.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/AsciiText.h"
#include "net/LdnsLibrary.h"
#include "net/TransferAbort.h"
#include "net/TransferCause.h"

namespace {

using Clock = std::chrono::steady_clock;

// The TSIG fudge: how far apart the two clocks may be (the usual 5 minutes).
constexpr std::uint16_t kTsigFudgeSeconds = 300;
// How often a wait looks at the abort switch.
constexpr std::chrono::milliseconds kSlice{50};
// The reply code for success. Judge accepts a reply with it only together with a verified
// signature and no TSIG error.
constexpr int kRcodeNoError = 0;
// The one TSIG error for which Judge works out a clock difference, so it has a name that Judge and
// DnsReplyCause share.
constexpr int kTsigBadTime = 18;

std::string Shown(std::string_view text) {
    return QuoteVisible(text, 120);
}

// The algorithm's name as ldns signs with it, or "" for one not taken.
std::string AlgorithmName(std::string_view setting) {
    std::string name = AsciiLower(setting);
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    if (name == "hmac-sha256" || name == "hmac-sha512" || name == "hmac-sha1") {
        return name + ".";
    }
    return {};
}

// Standard base64 with its padding, nothing else (no blanks, no line breaks).
bool IsBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '+' || c == '/';
        // Once a '=' was seen only more '=' may follow, so padding can stand nowhere but at the
        // end.
        if (!digit || padding > 0) {
            return false;
        }
    }
    return padding <= 2;
}

// A name with its final dot, as ldns reads an absolute one.
std::string Absolute(std::string_view name) {
    std::string out(name);
    if (out.empty() || out.back() != '.') {
        out += '.';
    }
    return out;
}

// ldns hands out plain C pointers. These two deleters let unique_ptr release them on every return
// path, the rdf together with its data.
struct RdfFree {
    void operator()(ldns_rdf* rdf) const { ldns_rdf_deep_free(rdf); }
};
struct PktFree {
    void operator()(ldns_pkt* pkt) const { ldns_pkt_free(pkt); }
};
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
using Pkt = std::unique_ptr<ldns_pkt, PktFree>;

// Null means "not a DNS name", whether the text was refused here or by ldns. The caller owns the
// result through the Rdf.
Rdf DomainName(std::string_view name) {
    // A NUL inside the view would end the C string early, and ldns would then read a shorter name
    // than the one that was set.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    return Rdf(ldns_dname_new_frm_str(Absolute(name).c_str()));
}

// ldns does not count a name as a subdomain of itself, so equality is asked separately. Without it
// the address of the zone's own top name could not be updated.
bool InZone(const ldns_rdf* name, const ldns_rdf* zone) {
    return ldns_dname_compare(name, zone) == 0 || ldns_dname_is_subdomain(name, zone);
}

UploadResult Failed(std::string cause) {
    return UploadResult{false, std::move(cause)};
}

// The switch comes from the current scope, so no function here has to pass it along. Without a
// scope nothing can abort, and the answer is false.
bool Aborted() {
    TransferAbort* abort = TransferAbortScope::current();
    return abort != nullptr && abort->aborted();
}

std::string StoppedCause() {
    return CauseText("Stopped before the DNS update was answered.");
}

// Waits until fd is ready for events, in slices that look at the abort
// switch: 1 ready, 0 past deadline, -1 aborted, -2 failed (errno set).
int WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The abort is looked at before the deadline, so a wait that is both aborted and late
        // reports the abort.
        if (Aborted()) {
            return -1;
        }
        // Rounded up: a poll of 0 ms short of the deadline would spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd p{fd, events, 0};
        // Sleeps for 50 ms or for what is left, whichever is shorter. With 120 ms to go the slices
        // are about 50, 50 and 20 ms, so an abort is noticed within about one slice.
        const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
        // A signal that interrupts the poll is no failure: the loop goes round and works out the
        // remaining time afresh.
        if (n < 0 && errno != EINTR) {
            return -2;
        }
        // Ready also covers an error or hang-up on the socket, as revents is not looked at. The
        // caller's next call on the socket then reports the actual error.
        if (n > 0) {
            return 1;
        }
    }
}

// Owns one descriptor and closes it on every return path. It may hold -1 from a failed socket
// call. Copying is deleted because two owners would close the same number twice, and by then it
// may belong to another file.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// One address to try. It holds its own copy of the socket address, so it stays valid after the
// list from the resolver is freed; text is what messages show.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string text;  // "192.0.2.1:53", "[2001:db8::1]:53"
};

// Anything but AF_INET6 is read as IPv4, so the caller must pass one of these two families, as
// Endpoints does after its filter. The brackets around IPv6 keep the port apart from the address's
// own colons.
std::string EndpointText(const sockaddr* address) {
    std::array<char, INET6_ADDRSTRLEN> host{};
    if (address->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
        ::inet_ntop(AF_INET6, &a6->sin6_addr, host.data(), host.size());
        return "[" + std::string(host.data()) + "]:" + std::to_string(ntohs(a6->sin6_port));
    }
    const auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
    ::inet_ntop(AF_INET, &a4->sin_addr, host.data(), host.size());
    return std::string(host.data()) + ":" + std::to_string(ntohs(a4->sin_port));
}

// Either endpoints has at least one entry, or it is empty and Run reports cause. An empty list is
// the sign of failure, not the cause.
struct Resolved {
    std::vector<Endpoint> endpoints;
    std::string cause;
};

// A look-up under way on glibc's resolver thread. Left behind, never freed,
// when it cannot be cancelled: that thread still writes into it.
struct LookUp {
    // Own copies of the texts: request holds bare pointers to them and to hints, and the resolver
    // thread may read these after Resolve has returned.
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb request{};
};

// Keeps the resolver's order of preference and takes at most four addresses, since each can cost
// Run a full time bound. Skipped entries do not count towards the four. The caller still owns and
// frees the list.
std::vector<Endpoint> Endpoints(const addrinfo* list) {
    std::vector<Endpoint> out;
    for (const addrinfo* ai = list; ai != nullptr && out.size() < 4; ai = ai->ai_next) {
        // The length check keeps the memcpy below within sockaddr_storage.
        if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
            ai->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        Endpoint e;
        std::memcpy(&e.address, ai->ai_addr, ai->ai_addrlen);
        e.length = ai->ai_addrlen;
        e.text = EndpointText(ai->ai_addr);
        out.push_back(std::move(e));
    }
    return out;
}

// Two steps: the host is first read as a numeric address, which needs no network and returns at
// once, and only otherwise looked up as a name in the background. The deadline and the abort
// switch apply to the second step.
Resolved Resolve(const DnsServerName& server, Clock::time_point deadline) {
    Resolved result;
    const std::string service = std::to_string(server.port);
    addrinfo hints{};
    // One socket type, so that each address comes back once and not again for every protocol. The
    // same addresses later serve for TCP as well.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(server.host.c_str(), service.c_str(), &hints, &list) == 0) {
        result.endpoints = Endpoints(list);
        ::freeaddrinfo(list);
        return result;
    }
    // A name: looked up on glibc's own thread, so that this one can watch
    // the bound and the abort switch.
    auto* lookUp = new LookUp{server.host, service, {}, {}};
    lookUp->hints.ai_socktype = SOCK_DGRAM;
    // No AI_ADDRCONFIG: it drops IPv6 where this machine has only loopback
    // IPv6, and addresses that cannot be reached are sorted last anyway.
    lookUp->hints.ai_flags = AI_NUMERICSERV;
    lookUp->request.ar_name = lookUp->host.c_str();
    lookUp->request.ar_service = lookUp->service.c_str();
    lookUp->request.ar_request = &lookUp->hints;
    gaicb* requests[1] = {&lookUp->request};
    // Nothing was queued when this fails, so no other thread knows the object and it can be
    // deleted here.
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        delete lookUp;
        result.cause = CauseText(
            "Cannot look up the DNS server %1: the system's resolver did not start. Try again "
            "later.",
            {Shown(server.host)});
        return result;
    }
    int status = EAI_INPROGRESS;
    // gai_error gives EAI_INPROGRESS until the look-up has ended, then its result: 0 or an error
    // code.
    while ((status = ::gai_error(&lookUp->request)) == EAI_INPROGRESS) {
        if (Aborted() || Clock::now() >= deadline) {
            // Once the resolver thread has begun on the request it cannot be cancelled. The object
            // is then given up by clearing the pointer, since deleting it would let that thread
            // write into freed memory.
            if (::gai_cancel(&lookUp->request) == EAI_NOTCANCELED) {
                lookUp = nullptr;  // the resolver thread still owns it
            }
            // status is still EAI_INPROGRESS here, and the test after the loop uses that to tell
            // giving up from a finished look-up.
            break;
        }
        // 50 ms is 50,000,000 ns, which fits tv_nsec, as that must stay below one second. The wait
        // ends sooner when the look-up finishes.
        const timespec slice{0, std::chrono::nanoseconds(kSlice).count()};
        ::gai_suspend(requests, 1, &slice);
    }
    // The null test comes first because a look-up left to the resolver thread must not be touched
    // any more.
    if (lookUp == nullptr || status == EAI_INPROGRESS || status == EAI_CANCELED) {
        if (lookUp != nullptr) {
            delete lookUp;
        }
        // Both an abort and the deadline lead here, so the switch is asked again to pick the
        // message.
        result.cause = Aborted() ? StoppedCause()
                                 : CauseText(
                                       "The name of the DNS server %1 was not found in "
                                       "time. Check the network and the DNS server in "
                                       "the DNS update settings.",
                                       {Shown(server.host)});
        return result;
    }
    // The result list is a separate allocation from glibc: it is copied into endpoints and freed
    // before the object that points to it goes.
    if (status == 0) {
        result.endpoints = Endpoints(lookUp->request.ar_result);
        ::freeaddrinfo(lookUp->request.ar_result);
    }
    delete lookUp;
    // Reached by a look-up that ended with an error as well as by one that gave no IPv4 or IPv6
    // address.
    if (result.endpoints.empty()) {
        result.cause = CauseText(
            "Name not found: %1 is not a known host. Check the DNS server in the DNS update "
            "settings.",
            {Shown(server.host)});
    }
    return result;
}

// How one exchange with one server address ended.
struct Exchange {
    enum class End { Reply, NoAnswer, Refused, Failed, Aborted };
    // The default makes a plain Exchange{} mean "the time ran out", which is how both transports
    // return it.
    End end = End::NoAnswer;
    std::vector<std::uint8_t> reply;
    int osErrno = 0;
};

// Whether bytes are a reply to the query id (for UDP, where anything can
// arrive on the port).
bool RepliesTo(const std::vector<std::uint8_t>& bytes, std::uint16_t id) {
    return bytes.size() >= 12 && bytes[0] == (id >> 8) && bytes[1] == (id & 0xFF) &&
           (bytes[2] & 0x80) != 0;
}

// A refusal is kept apart from other errors because it tells that the machine was reached but the
// port has no listener, and ConnectionCause words that differently. error must be taken from errno
// before another call can change it.
Exchange ErrorEnd(int error) {
    Exchange e;
    e.end = (error == ECONNREFUSED) ? Exchange::End::Refused : Exchange::End::Failed;
    e.osErrno = error;
    return e;
}

// Sends the query once, without repeating it, and waits up to bound for a datagram that passes
// RepliesTo. The result may be a truncated reply; Run looks for that and asks again over TCP.
Exchange OverUdp(const Endpoint& to, const std::vector<std::uint8_t>& query, std::uint16_t id,
                 std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    // Non-blocking, so that recv can never hold the thread beyond the slices of WaitReady.
    // Close-on-exec keeps the socket out of programs started meanwhile.
    Fd s(::socket(to.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) {
        return ErrorEnd(errno);
    }
    // Connected: the kernel drops datagrams from anyone else and reports the
    // port's refusal.
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0 ||
        ::send(s.fd, query.data(), query.size(), 0) < 0) {
        return ErrorEnd(errno);
    }
    // No UDP payload is larger than this, so recv cannot cut a datagram short.
    std::vector<std::uint8_t> buffer(65535);
    for (;;) {
        const int ready = WaitReady(s.fd, POLLIN, deadline);
        if (ready == 0) {
            return Exchange{};
        }
        if (ready < 0) {
            return ready == -1 ? Exchange{Exchange::End::Aborted, {}, 0} : ErrorEnd(errno);
        }
        const ssize_t n = ::recv(s.fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            // A datagram announced by poll can still be gone when it is read, for instance after a
            // bad checksum. The wait then goes on towards the same deadline.
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            // A closed port usually shows up here and not at send: the ICMP answer arrives later
            // and the connected socket hands it over as ECONNREFUSED.
            return ErrorEnd(errno);
        }
        std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + n);
        // A datagram that does not fit the query is dropped and the loop waits on. The deadline is
        // fixed before the loop, so stray datagrams cannot stretch the wait.
        if (RepliesTo(bytes, id)) {
            return Exchange{Exchange::End::Reply, std::move(bytes), 0};
        }
    }
}

// Sends or receives exactly size bytes on a non-blocking stream.
int StreamAll(int fd, std::uint8_t* data, std::size_t size, bool sending,
              Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a connection closed by the server into an EPIPE error; without it
        // SIGPIPE would by default end the whole process.
        const ssize_t n = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        // A stream may take or give fewer bytes than asked, so the count is added up and the rest
        // tried again from there.
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // At least one byte was asked for, so 0 from recv means that the server closed the stream
        // early. recv sets no errno for that, so one is set here for ErrorEnd to report.
        if (n == 0) {
            errno = ECONNRESET;
            return -2;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return -2;
        }
        // Waits only after the call itself found nothing to do, so data that is already there
        // costs no poll.
        const int ready = WaitReady(fd, sending ? POLLOUT : POLLIN, deadline);
        if (ready != 1) {
            return ready;
        }
    }
    return 1;
}

// Connects, sends the query and reads one reply, all under a single deadline. The time spent on
// the UDP attempt before it does not count.
Exchange OverTcp(const Endpoint& to, const std::vector<std::uint8_t>& query,
                 std::chrono::milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    Fd s(::socket(to.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) {
        return ErrorEnd(errno);
    }
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
        // A non-blocking connect normally returns with EINPROGRESS and goes on in the background;
        // other errors are final.
        if (errno != EINPROGRESS) {
            return ErrorEnd(errno);
        }
        const int ready = WaitReady(s.fd, POLLOUT, deadline);
        if (ready != 1) {
            return ready == 0    ? Exchange{}
                   : ready == -1 ? Exchange{Exchange::End::Aborted, {}, 0}
                                 : ErrorEnd(errno);
        }
        // The socket also becomes writable when the connect has failed. SO_ERROR tells the two
        // apart and holds the error, which is not in errno here.
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return ErrorEnd(error);
        }
    }
    std::vector<std::uint8_t> framed;
    framed.reserve(query.size() + 2);
    // DNS over TCP puts the message length in two bytes before it, high byte first: 300 bytes give
    // 0x01, 0x2C. Length and message go into one buffer so that they are sent together.
    framed.push_back(static_cast<std::uint8_t>(query.size() >> 8));
    framed.push_back(static_cast<std::uint8_t>(query.size() & 0xFF));
    framed.insert(framed.end(), query.begin(), query.end());
    std::array<std::uint8_t, 2> length{};
    int step = StreamAll(s.fd, framed.data(), framed.size(), true, deadline);
    // Each step runs only if the one before gave 1, so step still holds the first failure when it
    // is turned into an Exchange below.
    if (step == 1) {
        step = StreamAll(s.fd, length.data(), length.size(), false, deadline);
    }
    std::vector<std::uint8_t> reply;
    if (step == 1) {
        // The server's length prefix sets the size: 0x01, 0x2C gives 300 bytes. Two bytes cannot
        // ask for more than 65535, which bounds the allocation.
        reply.resize((static_cast<std::size_t>(length[0]) << 8) | length[1]);
        step = StreamAll(s.fd, reply.data(), reply.size(), false, deadline);
    }
    if (step == 1) {
        return Exchange{Exchange::End::Reply, std::move(reply), 0};
    }
    return step == 0    ? Exchange{}
           : step == -1 ? Exchange{Exchange::End::Aborted, {}, 0}
                        : ErrorEnd(errno);
}

// "5 s", "0.3 s".
std::string SecondsText(std::chrono::milliseconds bound) {
    const auto ms = bound.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    return std::to_string(ms / 1000) + "." + std::to_string((ms % 1000) / 100) + " s";
}

std::string RcodeName(int rcode) {
    // The index is the reply code itself, so the order of the names must not change. Codes past
    // the end come out as a number.
    static const char* const names[] = {"NOERROR", "FORMERR", "SERVFAIL", "NXDOMAIN",
                                        "NOTIMP",  "REFUSED", "YXDOMAIN", "YXRRSET",
                                        "NXRRSET", "NOTAUTH", "NOTZONE"};
    if (rcode >= 0 && rcode < static_cast<int>(std::size(names))) {
        return names[rcode];
    }
    return CauseText("code %1", {std::to_string(rcode)});
}

// Reads the TSIG record's fields ldns keeps as data with a length before them.
std::vector<std::uint8_t> SizedData(const ldns_rdf* rdf) {
    if (rdf == nullptr || ldns_rdf_size(rdf) < 2) {
        return {};
    }
    const std::uint8_t* data = ldns_rdf_data(rdf);
    const std::size_t size = std::min<std::size_t>(
        (static_cast<std::size_t>(data[0]) << 8) | data[1], ldns_rdf_size(rdf) - 2);
    return {data + 2, data + 2 + size};
}

// Reads TSIG's six-byte time, seconds since 1970 with the high byte first: 00 00 65 00 00 00 gives
// 1694498816. The caller must make sure that six bytes are there. 48 bits fit in the signed
// result, so it is never negative.
std::int64_t Time48(const std::uint8_t* data) {
    std::int64_t value = 0;
    for (int i = 0; i < 6; ++i) {
        value = (value << 8) | data[i];
    }
    return value;
}

// What signing the query and verifying the reply have in common. keyName and algorithm are in
// ldns's form with the final dot. secret is only borrowed: the SecretText in Run must outlive it.
struct Signer {
    std::string keyName;
    std::string algorithm;
    const SecretText* secret = nullptr;
};

// The reply's verdict: ok, or the cause.
UploadResult Judge(const DnsUpdateRequest& request, bool check, const Signer& signer,
                   const ldns_rdf* queryMac, std::vector<std::uint8_t>& bytes,
                   const std::string& endpoint) {
    ldns_pkt* parsed = nullptr;
    if (ldns_wire2pkt(&parsed, bytes.data(), bytes.size()) != LDNS_STATUS_OK) {
        return Failed(
            CauseText("The reply of the DNS server at %1 is not a DNS message. Check the DNS "
                      "server and its port in the DNS update settings.",
                      {endpoint}));
    }
    const Pkt reply(parsed);
    DnsReplyReport report;
    report.rcode = ldns_pkt_get_rcode(reply.get());
    // A full TSIG record has seven fields, and fields up to index 6 are read below. A reply
    // without such a record is left as it is in the report and does not pass as signed. tsig
    // belongs to reply and is not freed here.
    if (const ldns_rr* tsig = ldns_pkt_tsig(reply.get());
        tsig != nullptr && ldns_rr_rd_count(tsig) >= 7) {
        report.tsigError = ldns_rdf2native_int16(ldns_rr_rdf(tsig, 5));
        // The MAC of a reply also covers the MAC of the query. Passing queryMac therefore ties the
        // reply to this very query, and a signed reply to another one does not verify.
        report.signedOk =
            ldns_pkt_tsig_verify(reply.get(), bytes.data(), bytes.size(), signer.keyName.c_str(),
                                 signer.secret->text().c_str(), queryMac);
        if (report.tsigError == kTsigBadTime) {
            // The server's time is in the other data; else in the time signed.
            const std::vector<std::uint8_t> other = SizedData(ldns_rr_rdf(tsig, 6));
            const ldns_rdf* signedAt = ldns_rr_rdf(tsig, 1);
            std::int64_t serverTime = 0;
            if (other.size() == 6) {
                serverTime = Time48(other.data());
            } else if (signedAt != nullptr && ldns_rdf_size(signedAt) == 6) {
                serverTime = Time48(ldns_rdf_data(signedAt));
            }
            // 0 stands for "no time found". clockAheadSeconds then stays unset, and DnsReplyCause
            // falls back to a message without a difference.
            if (serverTime != 0) {
                // Own time minus the server's: at 1400 here and 1000 there the result is 400, so a
                // positive value means that this machine is ahead.
                report.clockAheadSeconds =
                    static_cast<std::int64_t>(std::time(nullptr)) - serverTime;
            }
        }
    }
    // All three must hold. A NOERROR without a valid signature is not taken as success, since
    // anyone could have sent it.
    if (report.rcode == kRcodeNoError && report.tsigError == 0 && report.signedOk) {
        return UploadResult{true, {}};
    }
    return Failed(DnsReplyCause(request, check, report));
}

// Meant for Refused and Failed only, as osErrno is set for no other end.
std::string ConnectionCause(const Exchange& e, const std::string& endpoint) {
    if (e.end == Exchange::End::Refused) {
        return CauseText(
            "Connection refused by %1: no DNS server listens there. Check the port of the DNS "
            "server in the DNS update settings and that the server runs.",
            {endpoint});
    }
    return CauseText(
        "Cannot reach the DNS server at %1 (%2). Check the network and the DNS server in the DNS "
        "update settings.",
        {endpoint, std::strerror(e.osErrno)});
}

// A record with no data and a TTL of 0. With class ANY such a record is how a DNS update says
// "this RRset exists" among the prerequisites and "delete this RRset" among the updates. The owner
// name is cloned because the record frees its own. The caller owns the result until it is put into
// a list.
ldns_rr* EmptyRecord(const ldns_rdf* owner, ldns_rr_type type, ldns_rr_class rrClass) {
    ldns_rr* rr = ldns_rr_new();
    ldns_rr_set_owner(rr, ldns_rdf_clone(owner));
    ldns_rr_set_type(rr, type);
    ldns_rr_set_class(rr, rrClass);
    ldns_rr_set_ttl(rr, 0);
    ldns_rr_set_question(rr, false);
    return rr;
}

// The update for address at the name (empty: the check's prerequisite alone),
// signed; its wire form, id and MAC, or the cause.
struct Signed {
    // The packet is kept beside its wire form because Run reads the id and the MAC out of it. That
    // MAC pointer is valid only as long as this object lives.
    Pkt packet;
    std::vector<std::uint8_t> wire;
    // Empty on success; otherwise packet and wire must not be used.
    std::string cause;
};

Signed BuildSigned(const DnsUpdateRequest& request, std::string_view address,
                   const Signer& signer) {
    Signed out;
    const Rdf zone = DomainName(request.zone);
    const Rdf name = DomainName(request.name);
    if (!zone || !name) {
        out.cause = CauseText("The zone or the name in the DNS update settings is not a DNS name.");
        return out;
    }
    ldns_rr_list* prerequisites = ldns_rr_list_new();
    ldns_rr_list* updates = ldns_rr_list_new();
    if (address.empty()) {
        // "The zone's SOA exists", which holds wherever the server serves the
        // zone: the server checks the key and its policy and changes nothing.
        ldns_rr_list_push_rr(prerequisites,
                             EmptyRecord(zone.get(), LDNS_RR_TYPE_SOA, LDNS_RR_CLASS_ANY));
    } else {
        // Run has already let only IPv4 and IPv6 texts through, so a colon is enough to tell them
        // apart.
        const bool v6 = address.find(':') != std::string_view::npos;
        const ldns_rr_type type = v6 ? LDNS_RR_TYPE_AAAA : LDNS_RR_TYPE_A;
        // First delete the RRset, then add the one address: the server applies updates in order,
        // so the name ends with just this address. The other way round the new address would be
        // deleted too. Only the one type is touched: publishing an IPv4 address leaves the AAAA
        // records alone. Sending the same update twice ends in the same state.
        ldns_rr_list_push_rr(updates, EmptyRecord(name.get(), type, LDNS_RR_CLASS_ANY));
        ldns_rr* added = EmptyRecord(name.get(), type, LDNS_RR_CLASS_IN);
        ldns_rr_set_ttl(added, request.ttl);
        ldns_rdf* data = ldns_rdf_new_frm_str(v6 ? LDNS_RDF_TYPE_AAAA : LDNS_RDF_TYPE_A,
                                              std::string(address).c_str());
        // The new record is in no list yet, so it is freed by itself; the lists free what was put
        // into them.
        if (data == nullptr) {
            ldns_rr_free(added);
            ldns_rr_list_deep_free(prerequisites);
            ldns_rr_list_deep_free(updates);
            out.cause = CauseText("Not an address: %1.", {Shown(address)});
            return out;
        }
        // The record takes over data, and the list then takes over the record, so neither is freed
        // separately from here on.
        ldns_rr_push_rdf(added, data);
        ldns_rr_list_push_rr(updates, added);
    }
    out.packet.reset(ldns_update_pkt_new(ldns_rdf_clone(zone.get()), LDNS_RR_CLASS_IN,
                                         prerequisites, updates, nullptr));
    ldns_rr_list_deep_free(prerequisites);  // the packet holds copies
    ldns_rr_list_deep_free(updates);
    if (!out.packet) {
        out.cause = CauseText("The DNS update could not be made (out of memory).");
        return out;
    }
    // Must come before signing: the MAC covers the id, and a later change would make the signature
    // invalid. The random id is also what RepliesTo matches replies against.
    ldns_pkt_set_random_id(out.packet.get());
    if (ldns_pkt_tsig_sign(out.packet.get(), signer.keyName.c_str(), signer.secret->text().c_str(),
                           kTsigFudgeSeconds, signer.algorithm.c_str(),
                           nullptr) != LDNS_STATUS_OK) {
        out.cause = CauseText(
            "The DNS update could not be signed. Check the key name, the key "
            "algorithm and the key secret in the DNS update settings.");
        return out;
    }
    std::uint8_t* wire = nullptr;
    std::size_t size = 0;
    // Turned into bytes only after signing, so that the TSIG record is part of what is sent. ldns
    // allocates the buffer, so it is copied and given back with ldns's own free.
    if (ldns_pkt2wire(&wire, out.packet.get(), &size) != LDNS_STATUS_OK) {
        out.cause = CauseText(
            "The DNS update could not be made. Check the names in the DNS update "
            "settings.");
        return out;
    }
    out.wire.assign(wire, wire + size);
    LDNS_FREE(wire);
    return out;
}

// The path shared by publishing and checking; an empty address means the check. It validates,
// fetches the secret, builds one signed message, resolves the server and then tries its addresses
// in turn. The bound applies separately to the look-up and to each UDP or TCP exchange, so the
// whole can take several times as long.
UploadResult Run(const DnsUpdateRequest& request, std::string_view address) {
    // Comes before anything else: it also makes sure that ldns can be used, and the parsing and
    // signing below count on the settings having passed.
    if (std::string problem = DnsUpdateProblem(request); !problem.empty()) {
        return Failed(problem);
    }
    if (!address.empty()) {
        // Large enough for either family. Only the verdict of inet_pton counts, and the bytes are
        // thrown away.
        std::array<unsigned char, sizeof(in6_addr)> binary{};
        const std::string text(address);
        if (::inet_pton(AF_INET, text.c_str(), binary.data()) != 1 &&
            ::inet_pton(AF_INET6, text.c_str(), binary.data()) != 1) {
            return Failed(CauseText("Not an address: %1.", {Shown(address)}));
        }
    }
    // Declared out here because signer points to it until the reply is judged.
    SecretText secret;
    if (request.secretInKeyring) {
        const KeyringOutcome found = LookupKeyringPassword(
            DnsKeyringServer(request.server), request.keyName, request.keyringUnlock, secret);
        if (found.status == KeyringStatus::NotFound) {
            return Failed(CauseText(
                "The keyring holds no key secret for %1. Store it in the settings window's DNS "
                "update section.",
                {KeyringAccount(DnsKeyringServer(request.server), request.keyName)}));
        }
        if (!found.ok()) {
            // Its causes are parts of a sentence, naming the keyring and what to do.
            return Failed(CauseText("The key secret could not be taken from the keyring: %1.",
                                    {found.cause}));
        }
        // DnsUpdateProblem can check only a secret held in the settings. One from the keyring is
        // first seen here, so it gets the same test now.
        if (!IsBase64(secret.text())) {
            return Failed(CauseText(
                "The key secret in the keyring for %1 is not base64. Store the secret as the "
                "server's key file gives it.",
                {KeyringAccount(DnsKeyringServer(request.server), request.keyName)}));
        }
    } else {
        secret = SecretText(request.keySecret);
    }
    const Signer signer{Absolute(request.keyName), AlgorithmName(request.keyAlgorithm), &secret};
    const Signed query = BuildSigned(request, address, signer);
    if (!query.cause.empty()) {
        return Failed(query.cause);
    }
    const std::uint16_t id = ldns_pkt_id(query.packet.get());
    // Field 3 of the TSIG record is the MAC. The pointer leads into query's packet, so query has
    // to stay alive until Judge has returned.
    const ldns_rdf* queryMac = ldns_rr_rdf(ldns_pkt_tsig(query.packet.get()), 3);

    // The problem field needs no look here, as DnsUpdateProblem has already refused a server text
    // that does not parse.
    const DnsServerName server = ParseDnsServer(request.server);
    const Resolved resolved = Resolve(server, Clock::now() + request.attemptBound);
    if (resolved.endpoints.empty()) {
        return Failed(resolved.cause);
    }
    const bool check = address.empty();
    std::string lastCause;
    // The same signed bytes go to each address. The loop moves on only when an address gave no
    // answer or a connection error; the first reply decides, even if it is a refusal, and an abort
    // ends it at once.
    for (const Endpoint& endpoint : resolved.endpoints) {
        Exchange e = OverUdp(endpoint, query.wire, id, request.attemptBound);
        // Bit 0x02 of the third byte is the truncation flag. The index is in range because
        // RepliesTo has refused anything below 12 bytes. The TCP result replaces the UDP one
        // entirely, so a failed TCP attempt counts as this address's failure.
        if (e.end == Exchange::End::Reply && (e.reply[2] & 0x02) != 0) {
            e = OverTcp(endpoint, query.wire, request.attemptBound);  // truncated: again over TCP
        }
        switch (e.end) {
            case Exchange::End::Reply:
                return Judge(request, check, signer, queryMac, e.reply, endpoint.text);
            case Exchange::End::Aborted:
                return Failed(StoppedCause());
            case Exchange::End::NoAnswer:
                lastCause = CauseText(
                    "No answer from the DNS server at %1 within %2. Check the DNS server in the "
                    "DNS update settings, that it runs and that UDP and TCP to its port get "
                    "through.",
                    {endpoint.text, SecondsText(request.attemptBound)});
                break;
            // Only Refused and Failed are left for this case.
            default:
                lastCause = ConnectionCause(e, endpoint.text);
                break;
        }
    }
    // Names the trouble with the last address tried; the causes of earlier ones have been
    // overwritten.
    return Failed(lastCause);
}

}  // namespace

// The prefix keeps DNS key secrets apart from keyring entries stored under the bare server name.
// The text is used as it was set, so "ns.example.org" and "ns.example.org:53" are two different
// entries.
std::string DnsKeyringServer(std::string_view server) {
    return "dns:" + std::string(server);
}

DnsServerName ParseDnsServer(std::string_view server) {
    DnsServerName out;
    std::string_view port;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string_view::npos) {
            out.problem =
                CauseText("The DNS server %1 lacks the closing bracket of its IPv6 address.",
                          {Shown(server)});
            return out;
        }
        // The text between the brackets: in "[::1]" the closing one is at index 4, so three
        // characters from index 1 give "::1".
        out.host = std::string(server.substr(1, close - 1));
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                out.problem = CauseText(
                    "The DNS server %1 has something else than \":port\" after its address.",
                    {Shown(server)});
                return out;
            }
            port = rest.substr(1);
        }
        in6_addr binary{};
        if (::inet_pton(AF_INET6, out.host.c_str(), &binary) != 1) {
            out.problem = CauseText("The DNS server %1 holds no IPv6 address between its brackets.",
                                    {Shown(server)});
            return out;
        }
    } else {
        const std::size_t colon = server.find(':');
        // Two colons without brackets can only be an IPv6 address, where the last group could not
        // be told from a port. It is refused with advice instead of guessed at.
        if (colon != std::string_view::npos &&
            server.find(':', colon + 1) != std::string_view::npos) {
            out.problem = CauseText(
                "The DNS server %1 is an IPv6 address: write it in brackets, as [2001:db8::1].",
                {Shown(server)});
            return out;
        }
        // Without a colon the position is npos and substr takes the whole text.
        out.host = std::string(server.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = server.substr(colon + 1);
        }
    }
    const bool hostOk =
        !out.host.empty() && std::all_of(out.host.begin(), out.host.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_' || c == ':' || c == '%';
        });
    if (!hostOk) {
        out.problem =
            CauseText("The DNS server %1 is not a host name or an address.", {Shown(server)});
        return out;
    }
    // The second half catches a text that ends in a colon, such as "ns.example.org:", where port
    // is empty although one was announced.
    if (!port.empty() || (!server.empty() && server.back() == ':')) {
        int value = 0;
        const bool digits =
            !port.empty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        for (const char c : port) {
            value = value * 10 + (c - '0');
        }
        if (!digits || value < 1 || value > 65535) {
            out.problem = CauseText(
                "The port of the DNS server %1 is not a number from 1 to 65535.", {Shown(server)});
            return out;
        }
        out.port = value;
    }
    return out;
}

// Returns the first problem found, or empty text when the request can be used. Empty fields come
// first, then the form of the names, then how they fit together. It uses no network and no
// keyring, so a secret kept there is not checked here.
std::string DnsUpdateProblem(const DnsUpdateRequest& request) {
    const auto missing = [](const std::string& what) {
        return CauseText("The DNS update settings lack %1.", {what});
    };
    if (request.server.empty()) {
        return missing(CauseText("the DNS server"));
    }
    if (std::string problem = ParseDnsServer(request.server).problem; !problem.empty()) {
        return CauseText("%1 Change the DNS server in the DNS update settings.", {problem});
    }
    if (request.zone.empty()) {
        return missing(CauseText("the zone"));
    }
    if (request.name.empty()) {
        return missing(CauseText("the name"));
    }
    if (request.keyName.empty()) {
        return missing(CauseText("the key name"));
    }
    // ldns reads the names below; without it they would all look invalid.
    if (std::string problem = DnsLibraryProblem(); !problem.empty()) {
        return problem;
    }
    const Rdf zone = DomainName(request.zone);
    if (!zone) {
        return CauseText(
            "The zone %1 is not a DNS name. Change the zone in the DNS update settings.",
            {Shown(request.zone)});
    }
    const Rdf name = DomainName(request.name);
    if (!name) {
        return CauseText(
            "The name %1 is not a DNS name. Change the name in the DNS update settings.",
            {Shown(request.name)});
    }
    // Both names are parsed by now, so the comparison works on labels, not on text:
    // "badexample.org" is not taken to be inside "example.org".
    if (!InZone(name.get(), zone.get())) {
        return CauseText(
            "The name %1 is not in the zone %2. Give the full name (such as home.example.org) and "
            "its zone in the DNS update settings.",
            {Shown(request.name), Shown(request.zone)});
    }
    if (!DomainName(request.keyName)) {
        return CauseText(
            "The key name %1 is not a DNS name. Change the key name in the DNS update settings.",
            {Shown(request.keyName)});
    }
    if (AlgorithmName(request.keyAlgorithm).empty()) {
        return CauseText(
            "The key algorithm %1 is not one of hmac-sha256, hmac-sha512 and hmac-sha1. Change it "
            "in the DNS update settings.",
            {Shown(request.keyAlgorithm)});
    }
    // The largest TTL that DNS allows, 2147483647 seconds: the top bit of the 32-bit field must be
    // zero.
    if (request.ttl > 0x7FFFFFFFU) {
        return CauseText("The TTL is too large. Give a number of seconds, such as 60.");
    }
    if (!request.secretInKeyring) {
        // Said without showing it: the secret stays out of every cause.
        if (request.keySecret.empty()) {
            return missing(CauseText("the key secret"));
        }
        if (!IsBase64(request.keySecret)) {
            return CauseText(
                "The key secret is not base64. Copy it as the server's key file gives it "
                "into the DNS update settings.");
        }
    }
    return {};
}

// The empty address has to be stopped here, because Run takes it as the sign for a mere check.
// Otherwise a publish without an address would change nothing and still report success.
UploadResult PublishDnsAddress(const DnsUpdateRequest& request, std::string_view address) {
    if (address.empty()) {
        return Failed(CauseText("No address to publish."));
    }
    return Run(request, address);
}

// Goes the whole way of a real update, with key, signature and server, but sends a prerequisite
// alone, so no record changes.
UploadResult CheckDnsUpdate(const DnsUpdateRequest& request) {
    return Run(request, {});
}

// Words a reply that Judge did not accept. check tells whether the zone alone was asked about or
// an address was to be set, and changes which of the two the message names.
std::string DnsReplyCause(const DnsUpdateRequest& request, bool check,
                          const DnsReplyReport& reply) {
    const std::string server = CauseText("the DNS server %1", {Shown(request.server)});
    const std::string key = Shown(request.keyName);
    // The TSIG error goes before the reply code: a server that rejects the signature also sets the
    // code NOTAUTH, and the switch below would then wrongly blame the zone.
    switch (reply.tsigError) {
        case 0:
            break;
        case 16:
            return CauseText(
                "Signature refused by %1 (BADSIG): its secret for the key %2 is "
                "another. Check the key secret and the key algorithm in the DNS "
                "update settings.",
                {server, key});
        case 17:
            // Servers also answer so when their policy keeps a known key
            // from the name (the reply cannot tell which).
            return CauseText(
                "Key refused by %1 (BADKEY): it has no key %2 with the algorithm %3, "
                "or does not let that key update %4. Check the key name and the key "
                "algorithm in the DNS update settings, and the key's rights on the "
                "server.",
                {server, key, Shown(request.keyAlgorithm),
                 check ? CauseText("the zone %1", {Shown(request.zone)}) : Shown(request.name)});
        case kTsigBadTime: {
            const std::int64_t ahead = reply.clockAheadSeconds;
            // The clock difference is an argument: each direction its own sentence.
            if (ahead == 0) {
                return CauseText(
                    "Time of the signature refused by %1 (BADTIME): this machine's clock differs "
                    "from the server's by more than %2 s. Set this machine's clock right "
                    "(automatic time).",
                    {server, std::to_string(kTsigFudgeSeconds)});
            }
            // The sign is carried by the choice of sentence, so only the amount is shown: -400
            // gives "400 s behind".
            const std::string seconds = std::to_string(ahead < 0 ? -ahead : ahead);
            return ahead > 0 ? CauseText(
                                   "Time of the signature refused by %1 (BADTIME): this "
                                   "machine's clock is %2 s ahead of the server's. Set "
                                   "this machine's clock right (automatic time).",
                                   {server, seconds})
                             : CauseText(
                                   "Time of the signature refused by %1 (BADTIME): this "
                                   "machine's clock is %2 s behind the server's. Set this "
                                   "machine's clock right (automatic time).",
                                   {server, seconds});
        }
        default:
            return CauseText(
                "Signature refused by %1 (TSIG error %2). Check the key name, the key "
                "algorithm and the key secret in the DNS update settings.",
                {server, std::to_string(reply.tsigError)});
    }
    const std::string name = Shown(request.name);
    const std::string zone = Shown(request.zone);
    const std::string code = RcodeName(reply.rcode);
    switch (reply.rcode) {
        // With this code and no TSIG error, the missing or invalid signature is the only reason
        // left for Judge to refuse the reply.
        case kRcodeNoError:
            return CauseText(
                "The reply of %1 is not signed with the key %2, so it cannot be "
                "trusted. Check that the server has this key for the zone %3.",
                {server, key, zone});
        case 5:
            return check ? CauseText(
                               "Update refused by %1 (%2): the key %3 may not update the zone "
                               "%4. Allow the key to update it on the server.",
                               {server, RcodeName(reply.rcode), key, zone})
                         : CauseText(
                               "Update refused by %1 (%2): the key %3 may not update %4. "
                               "Allow the key to update this name on the server, or check "
                               "the name in the DNS update settings.",
                               {server, RcodeName(reply.rcode), key, name});
        case 9:
            return CauseText(
                "%1 is not authoritative for the zone %2 (%3). Check the zone and the "
                "DNS server in the DNS update settings.",
                {server, zone, RcodeName(reply.rcode)});
        case 10:
            return CauseText(
                "%1 is not in the zone %2 for %3 (%4). Check the zone and the name in "
                "the DNS update settings.",
                {name, zone, server, RcodeName(reply.rcode)});
        case 2:
            return CauseText(
                "%1 failed to apply the update (%2). See the server's log; the next check tries "
                "again.",
                {server, code});
        case 4:
            return CauseText(
                "%1 does not take DNS updates (%2). Check the DNS server in the DNS update "
                "settings.",
                {server, code});
        case 1:
            return CauseText("%1 could not read the update (%2). Check the server.",
                             {server, code});
        case 3:
        case 8:
            return CauseText(
                "%1 does not hold the zone %2 (%3). Check the zone in the DNS update settings.",
                {server, zone, code});
        default:
            return CauseText("Update refused by %1 (%2).", {server, code});
    }
}

// Turns the settings' texts into a request and checks it. The caller must look at problem before
// using request, since on failure request is still filled in part.
DnsUpdateRequestOutcome DnsUpdateRequestFrom(const DnsUpdateSettings& settings,
                                             KeyringUnlock unlock) {
    DnsUpdateRequestOutcome out;
    DnsUpdateRequest& r = out.request;
    r.server = settings.server;
    r.zone = settings.zone;
    r.name = settings.name;
    r.keyName = settings.keyName;
    // An empty setting leaves the request's own default in place; the TTL below is treated the
    // same way.
    if (!settings.keyAlgorithm.empty()) {
        r.keyAlgorithm = settings.keyAlgorithm;
    }
    r.secretInKeyring = settings.secretInKeyring();
    r.keyringUnlock = unlock;
    // The secret is copied only when it really comes from the settings. For a keyring secret the
    // field stays as it is, and Run fetches the secret when it is needed.
    if (!r.secretInKeyring) {
        r.keySecret = settings.keySecret;
    }
    if (!settings.ttl.empty()) {
        const std::string& t = settings.ttl;
        // At most ten digits, so stoull can neither throw nor overflow. An eleven-digit number is
        // reported as not being a number, even though it is one.
        const bool digits = t.size() <= 10 && std::all_of(t.begin(), t.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        const unsigned long long seconds = digits ? std::stoull(t) : 0;
        // Compared while still 64 bits wide: 4294967296 would turn into 0 in the 32-bit field and
        // slip through a later check.
        if (!digits || seconds > 0x7FFFFFFFULL) {
            out.problem = digits ? CauseText(
                                       "The TTL is too large. Give the record's TTL in "
                                       "seconds, such as 60, in the DNS update settings.")
                                 : CauseText(
                                       "The TTL is not a number. Give the record's TTL in "
                                       "seconds, such as 60, in the DNS update settings.");
            return out;
        }
        r.ttl = static_cast<std::uint32_t>(seconds);
    }
    out.problem = DnsUpdateProblem(r);
    return out;
}

// Gives other code the same test that settings and keyring secrets go through here, so that all of
// them accept the same texts.
bool IsBase64Secret(std::string_view text) {
    return IsBase64(text);
}
