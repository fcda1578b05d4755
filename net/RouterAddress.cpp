// SPDX-License-Identifier: GPL-3.0-or-later
// The router's own word on the public IPv4 address. Every wait is bounded and
// sliced so that an abort ends it within 50 ms, and nothing but the default
// gateway is believed: a host on the same network could answer SSDP or point
// a description elsewhere, and would then choose the published address.

#include "net/RouterAddress.h"
#include "base/Catalogue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>
#define ENABLE_STRNATPMPERR
#include <natpmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "net/AddressRules.h"
#include "net/CurlSupport.h"
#include "net/RouterLibraries.h"
#include "net/TransferAbort.h"
#include "net/TransferCause.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest description or SOAP answer read: real ones are a few KiB.
constexpr std::size_t kMaxHttpBodyBytes = 64 * 1024;
// The longest single poll. An abort raised just after a poll began is noticed when that slice
// ends, so a wait with 400 ms left is made of about eight looks at the switch.
constexpr int kAbortSliceMs = 50;
// The kernel's routing table: a line of 128 bytes per route.
constexpr std::size_t kMaxProcFileBytes = 1024 * 1024;

// The parameter is an unsigned char because tolower is undefined for the negative values a plain
// char can hold, and the text here comes from the network.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The carriage return belongs to the trimmed set: HeaderValue splits its lines at LF alone, so
// each value still ends in CR when it gets here. Text made of blanks only gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// inet_pton takes the full form of four decimal parts only, so a shortened form such as "10.1" is
// refused.
bool IsIpv4(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// Never negative: a deadline that has passed gives 0. Fractions are cut off, so 0.9 ms left also
// counts as 0, and callers take 0 as time being up.
long RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

bool Aborted(TransferAbort* abort) {
    return abort != nullptr && abort->aborted();
}

// Waits for fd to be readable until deadline, in slices that look at the
// abort switch. 1 readable, 0 time is up or aborted, -1 error.
int WaitReadable(int fd, Clock::time_point deadline, TransferAbort* abort) {
    for (;;) {
        if (Aborted(abort)) {
            return 0;
        }
        const long left = RemainingMs(deadline);
        if (left <= 0) {
            return 0;
        }
        pollfd p{fd, POLLIN, 0};
        // A slice that ends without data returns 0, and a signal gives EINTR; both go round the
        // loop, which looks at the abort switch and the clock again. A positive result can also
        // mean a pending socket error, which the caller's next read then reports.
        const int n = poll(&p, 1, static_cast<int>(std::min<long>(left, kAbortSliceMs)));
        if (n > 0) {
            return 1;
        }
        if (n < 0 && errno != EINTR) {
            return -1;
        }
    }
}

// One header's value in an HTTP message's head (name without the colon,
// any letter case); empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    std::istringstream lines(head);
    std::string line;
    const std::string wanted = Lower(name) + ":";
    // The start line is read and dropped so that it cannot be taken for a header.
    std::getline(lines, line);  // the start line
    while (std::getline(lines, line)) {
        // A line shorter than the wanted name gives a shorter substring and cannot match. The
        // first match wins: for "SID", the line "sid: uuid:7" gives "uuid:7". A header that is
        // present but blank gives the same empty string as an absent one, and callers treat the
        // two alike.
        if (Lower(line.substr(0, wanted.size())) == wanted) {
            return Trimmed(line.substr(wanted.size()));
        }
    }
    return {};
}

// What Collect gathers during one transfer. tooLong records that the transfer was broken off here
// on purpose, which libcurl's own result code does not tell apart from other write errors.
struct Sink {
    std::string body;
    bool tooLong = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than were offered makes libcurl end the transfer. With 65000 bytes
    // held, a further 1000 would pass the limit of 65536, so that block is refused whole and
    // nothing of it is kept.
    if (sink->body.size() + bytes > kMaxHttpBodyBytes) {
        sink->tooLong = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
    auto* head = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // Unlike Collect, this reports a line that no longer fits as taken: the line is left out of
    // head and the transfer goes on. head gathers the lines of every response in the transfer, an
    // interim 100 Continue included.
    if (head->size() + bytes <= kMaxHttpBodyBytes) {
        head->append(data, bytes);
    }
    return bytes;
}

// A completed exchange, whatever its status: RouterRequest returns one for an HTTP 500 too, and
// leaves it to the caller to judge the code.
struct HttpReply {
    long status = 0;
    std::string head;
    std::string body;
};

// One request to the router over libcurl, under the abort switch, bounded by
// deadline, never through a proxy of the environment.
std::optional<HttpReply> RouterRequest(const std::string& url, const char* method,
                                       const std::string& body, curl_slist* headers,
                                       Clock::time_point deadline, TransferAbort* abort,
                                       std::string* cause) {
    EnsureCurlInitialised();
    const long left = RemainingMs(deadline);
    // This has to come before the options below, since libcurl reads a timeout of 0 as no limit at
    // all (or, for the connection, as its default). A request started with no time left would
    // otherwise run unbounded.
    if (left <= 0 || Aborted(abort)) {
        *cause = "no time left";
        return std::nullopt;
    }
    CurlEasy easy(curl_easy_init());
    if (!easy) {
        *cause = "libcurl could not start a transfer";
        return std::nullopt;
    }
    CURL* h = easy.get();
    Sink sink;
    HttpReply reply;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // The empty string is what switches proxies off; with the option left unset, libcurl would
    // follow http_proxy from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would not be sound in a program
    // with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The caller has checked this URL's host, but not the host a redirect would name. A 3xx answer
    // therefore comes back as an ordinary reply.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, left);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.head);
    if (headers != nullptr) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    }
    if (std::strcmp(method, "POST") == 0) {
        // libcurl keeps the pointer and does not copy the data, so body must stay alive until
        // PerformTransfer returns; as a reference to the caller's string, it does. The size is
        // passed too, so the length does not depend on a closing NUL.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else if (std::strcmp(method, "GET") != 0) {
        // Only the method word changes. A SUBSCRIBE goes out like a GET otherwise, without a body,
        // and the body argument is ignored.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
    }
    // Held in a pointer because there may be no switch to attach to. It is declared outside the if
    // so that it lives through PerformTransfer and not just to the closing brace.
    std::unique_ptr<TransferAbortScope> scope;
    if (abort != nullptr) {
        scope = std::make_unique<TransferAbortScope>(*abort);
    }
    const CURLcode code = PerformTransfer(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    // Looked at before the result code: a body refused by Collect also ends in a libcurl error,
    // and its general text would hide the real reason.
    if (sink.tooLong) {
        *cause = "its answer is longer than " + std::to_string(kMaxHttpBodyBytes / 1024) + " KiB";
        return std::nullopt;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        *cause = "it did not answer in time";
        return std::nullopt;
    }
    if (code != CURLE_OK) {
        *cause = error[0] != '\0' ? EscapeVisible(error, 200) : curl_easy_strerror(code);
        return std::nullopt;
    }
    reply.body = std::move(sink.body);
    return reply;
}

// At most the first `most` fields of line, split at blanks and tabs.
std::vector<std::string> WhitespaceFields(const std::string& line, std::size_t most) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (fields.size() < most) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) {
            break;
        }
        // The last field has no separator after it, so find_first_of gives npos and the minimum
        // turns that into the end of the line. LF is no separator here; the caller passes one line
        // at a time.
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// A file of the kernel's, whose size says nothing: read to its end, bounded.
std::optional<std::string> ReadProcFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        // The read is repeated until it returns 0, since one call need not deliver the whole
        // table.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Three ways out share this branch. Only n == 0, the end of the file, returns the text; a
        // read error or a table above the limit gives nullopt, so a cut-off table is never parsed
        // as if it were whole.
        if (n <= 0 || text.size() + static_cast<std::size_t>(n) > kMaxProcFileBytes) {
            ::close(fd);
            return n == 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// A judged answer: the address when public, else the not-public cause.
RouterAnswer Judged(RouterProtocol protocol, const std::string& gateway,
                    const std::string& address) {
    RouterAnswer answer;
    answer.protocol = protocol;
    answer.gateway = gateway;
    // ParseExternalAddressAnswer returns this value for a blank address, so the message then says
    // there is none and does not quote the zeros. In both non-public cases answer.address is left
    // unset and only the cause is filled in.
    const bool unspecified = address == "0.0.0.0";
    if (unspecified || !NonPublicAddressReason(address, false).empty()) {
        // The same leading text as kRouterNotPublicCause, in one pattern each.
        answer.cause =
            unspecified ? CauseText(
                              "the router's own address is not public: another router or the "
                              "provider's NAT is in between; use the check page (%1 at %2 has no "
                              "public address of its own)",
                              {RouterProtocolName(protocol), gateway})
                        : CauseText(
                              "the router's own address is not public: another router or the "
                              "provider's NAT is in between; use the check page (%1 at %2 says %3)",
                              {RouterProtocolName(protocol), gateway, address});
        return answer;
    }
    answer.address = address;
    return answer;
}

std::string NatPmpError(int code) {
    const char* text = strnatpmperr(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

// NAT-PMP's public address request to the gateway; the address said, or
// nullopt with why in cause.
std::optional<std::string> AskNatPmp(const std::string& gateway, milliseconds bound,
                                     TransferAbort* abort, std::string* cause) {
    in_addr gw{};
    if (inet_pton(AF_INET, gateway.c_str(), &gw) != 1) {
        *cause = "the gateway is no IPv4 address";
        return std::nullopt;
    }
    if (std::string problem = NatPmpLibraryProblem(); !problem.empty()) {
        *cause = std::move(problem);
        return std::nullopt;
    }
    natpmp_t session{};
    // The gateway given, not the library's own look-up: one source of truth.
    int r = initnatpmp(&session, 1, gw.s_addr);
    if (r < 0) {
        *cause = NatPmpError(r);
        return std::nullopt;
    }
    // Declared only after initnatpmp succeeded, so the session is closed on every return from here
    // on and never when it was not opened.
    struct Closer {
        natpmp_t* s;
        ~Closer() { closenatpmp(s); }
    } closer{&session};
    r = sendpublicaddressrequest(&session);
    if (r < 0) {
        *cause = NatPmpError(r);
        return std::nullopt;
    }
    const auto deadline = Clock::now() + bound;
    for (;;) {
        timeval retry{};
        // The library keeps its own schedule for repeating the request, and this asks how long it
        // is until the next one. With a bound of 1000 ms and a repeat due in 250 ms, the wait
        // below ends after 250 ms at the latest.
        getnatpmprequesttimeout(&session, &retry);
        const auto retryAt =
            Clock::now() + milliseconds(retry.tv_sec * 1000 + retry.tv_usec / 1000);
        const int ready = WaitReadable(session.s, std::min(deadline, retryAt), abort);
        if (ready < 0) {
            *cause = std::strerror(errno);
            return std::nullopt;
        }
        if (Aborted(abort)) {
            *cause = "stopped";
            return std::nullopt;
        }
        // Both tests are needed. Nothing readable before the deadline only means that a repeat is
        // due, and the call below then sends it; once the deadline has passed, the silence is
        // final.
        if (ready == 0 && Clock::now() >= deadline) {
            *cause = CauseText("no answer within %1 ms", {std::to_string(bound.count())});
            return std::nullopt;
        }
        natpmpresp_t response{};
        r = readnatpmpresponseorretry(&session, &response);
        // No answer could be read yet, whether or not the request was just repeated, so the loop
        // asks for the next repeat time and waits again.
        if (r == NATPMP_TRYAGAIN) {
            continue;
        }
        if (r < 0) {
            // A UDP port that nobody listens on shows up as ECONNREFUSED on the read, so it counts
            // as not speaking the protocol. errno is looked at before any other call could change
            // it. AskRouter recognises the network-failure case by the words "no public address of
            // its own" in its cause, so a change to that wording has to be made there as well.
            if (r == NATPMP_ERR_NOGATEWAYSUPPORT ||
                (r == NATPMP_ERR_RECVFROM && errno == ECONNREFUSED)) {
                *cause = CauseText("it does not speak NAT-PMP");
            } else if (r == NATPMP_ERR_NETWORKFAILURE) {
                *cause = CauseText("it has no public address of its own (network failure)");
            } else {
                *cause = NatPmpError(r);
            }
            return std::nullopt;
        }
        // An answer of another type is not what was asked for; it is dropped and the wait goes on
        // under the same deadline.
        if (response.type != NATPMP_RESPTYPE_PUBLICADDRESS) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text);
        return std::string(text);
    }
}

// Asks over UPnP in two stages: FindGatewayIgd finds the WAN connection service, then one SOAP
// call asks that service for its external address. On failure the cause tells which stage went
// wrong.
std::optional<std::string> AskUpnp(const std::string& gateway, milliseconds bound,
                                   TransferAbort* abort, std::string* cause) {
    if (std::string problem = UpnpLibraryProblem(); !problem.empty()) {
        *cause = std::move(problem);
        return std::nullopt;
    }
    // One deadline covers both stages. If the bound is 3000 ms and finding the service took 1200
    // ms, the SOAP call has about 1800 ms.
    const auto deadline = Clock::now() + bound;
    auto igd = FindGatewayIgd(gateway, bound, abort, cause);
    if (!igd) {
        return std::nullopt;
    }
    // The action and the service type appear in the body and again in the SOAPAction header, and
    // the two must agree. The type carries the version the device announced, so a version 2
    // service is called as version 2.
    const std::string action = "GetExternalIPAddress";
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
        action + " xmlns:u=\"" + igd->serviceType + "\"></u:" + action +
        "></s:Body></s:Envelope>\r\n";
    CurlSlist headers(curl_slist_append(nullptr, "Content-Type: text/xml; charset=\"utf-8\""));
    const std::string soapAction = "SOAPAction: \"" + igd->serviceType + "#" + action + "\"";
    curl_slist_append(headers.get(), soapAction.c_str());
    // A header name with nothing after the colon tells libcurl to leave out the Expect header it
    // might add to a POST, so the request never waits for a 100 Continue. The result of the append
    // can be ignored because adding to a non-empty list keeps its first node.
    curl_slist_append(headers.get(), "Expect:");
    std::string why;
    auto reply = RouterRequest(igd->controlUrl, "POST", body, headers.get(), deadline, abort, &why);
    if (!reply) {
        *cause = "its control URL: " + why;
        return std::nullopt;
    }
    // The body is parsed whatever the status, because a UPnP error arrives as HTTP 500 with its
    // code in the body. The status is mentioned only when no address was found and it was not 200.
    auto address = ParseExternalAddressAnswer(reply->body, &why);
    if (!address) {
        *cause =
            why + (reply->status != 200 ? " (HTTP " + std::to_string(reply->status) + ")" : "");
        return std::nullopt;
    }
    return address;
}

}  // namespace

const char* RouterProtocolName(RouterProtocol protocol) {
    return protocol == RouterProtocol::NatPmp ? "NAT-PMP" : "UPnP-IGD";
}

// Picks the default route with the lowest metric from the text of /proc/net/route. Of two routes
// with metric 100 the first one listed stays, because a later one must be strictly lower. The
// result is nullopt when no route qualifies.
std::optional<DefaultGateway> ParseDefaultGateway(const std::string& procNetRoute) {
    std::optional<DefaultGateway> best;
    unsigned long bestMetric = ULONG_MAX;
    // The first line holds the column names.
    for (std::size_t at = procNetRoute.find('\n');
         at != std::string::npos && at < procNetRoute.size();) {
        // at stands on the line break before the current line, and lineEnd on the one after it or
        // on the end of the text. A last line without a line break is therefore still read.
        const std::size_t lineEnd = std::min(procNetRoute.find('\n', at + 1), procNetRoute.size());
        const std::vector<std::string> fields =
            WhitespaceFields(procNetRoute.substr(at + 1, lineEnd - at - 1), 8);
        // Moved on before any of the continue statements below; otherwise a skipped line would be
        // looked at forever.
        at = lineEnd;
        // The mask is the eighth column, so a line with fewer fields, a blank one included, cannot
        // be judged.
        if (fields.size() < 8) {
            continue;
        }
        const std::string& iface = fields[0];
        const std::string& destination = fields[1];
        const std::string& gateway = fields[2];
        const std::string& flags = fields[3];
        const std::string& metric = fields[6];
        const std::string& mask = fields[7];
        char* end = nullptr;
        const unsigned long dest = std::strtoul(destination.c_str(), &end, 16);
        const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
        const unsigned long msk = std::strtoul(mask.c_str(), nullptr, 16);
        const unsigned long gw = std::strtoul(gateway.c_str(), nullptr, 16);
        const unsigned long met = std::strtoul(metric.c_str(), nullptr, 10);
        // RTF_UP (1) and RTF_GATEWAY (2), the whole address space.
        if (dest != 0 || msk != 0 || (fl & 3UL) != 3UL || gw == 0 || gateway.size() != 8) {
            continue;
        }
        if (best && met >= bestMetric) {
            continue;
        }
        // The kernel prints the address as the number it holds in memory,
        // which is in network order: the same bytes, read back.
        in_addr a{};
        // For example, on a little-endian machine the text 0101A8C0 is read as the number
        // 0x0101A8C0, which lies in memory as C0 A8 01 01: the octets 192, 168, 1, 1 in their
        // proper order. No htonl belongs here, as it would turn them round.
        a.s_addr = static_cast<std::uint32_t>(gw);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &a, text, sizeof text);
        best = DefaultGateway{text, iface};
        bestMetric = met;
    }
    return best;
}

// cause may be null here, unlike in the helpers above; the result is then the only sign of
// failure.
std::optional<DefaultGateway> ReadDefaultGateway(std::string* cause) {
    std::optional<std::string> text = ReadProcFile("/proc/net/route");
    if (!text) {
        if (cause != nullptr) {
            *cause = CauseText("the kernel's routes cannot be read (/proc/net/route)");
        }
        return std::nullopt;
    }
    auto gateway = ParseDefaultGateway(*text);
    if (!gateway && cause != nullptr) {
        *cause = CauseText("there is no IPv4 default gateway");
    }
    return gateway;
}

std::string RouterAnswer::verdict() const {
    if (ok()) {
        return std::string("router: ") + RouterProtocolName(protocol) + " at " + gateway +
               " says " + address;
    }
    return "router: " + cause;
}

// Tries NAT-PMP first and UPnP-IGD only when that gave no address. A NAT-PMP address that is not
// public also ends the query: Judged turns it into a cause, and UPnP is not asked for a second
// opinion. Each protocol gets the full bound, so with 2000 ms a silent router can take about 4000
// ms.
RouterAnswer AskRouter(const RouterQuery& query) {
    RouterAnswer answer;
    std::string gateway = query.gateway;
    if (gateway.empty()) {
        std::string why;
        auto found = ReadDefaultGateway(&why);
        if (!found) {
            answer.cause = CauseText("no router to ask: %1", {why});
            return answer;
        }
        gateway = found->address;
    }
    answer.gateway = gateway;
    // Stays as it is when the query leaves this protocol out, so the final message tells a
    // protocol that was skipped from one that failed.
    std::string natPmpWhy = CauseText("not asked");
    if (auto said = query.natPmp ? AskNatPmp(gateway, query.bound, query.abort, &natPmpWhy)
                                 : std::nullopt) {
        return Judged(RouterProtocol::NatPmp, gateway, *said);
    }
    // AskNatPmp returns nullopt for an abort as it does for a failure. Without this check the UPnP
    // attempt would begin after a stop, and the answer would blame the router.
    if (Aborted(query.abort)) {
        answer.cause = CauseText("the router was not asked to its end (stopped)");
        return answer;
    }
    std::string upnpWhy = CauseText("not asked");
    if (auto said =
            query.upnp ? AskUpnp(gateway, query.bound, query.abort, &upnpWhy) : std::nullopt) {
        return Judged(RouterProtocol::UpnpIgd, gateway, *said);
    }
    if (Aborted(query.abort)) {
        answer.cause = CauseText("the router was not asked to its end (stopped)");
        return answer;
    }
    // Reached only when UPnP gave no address either. The text AskNatPmp wrote is the only trace of
    // a network-failure result, so it is searched for the words used there.
    if (natPmpWhy.find("no public address of its own") != std::string::npos) {
        // A router that says it has no address of its own is behind another.
        answer.protocol = RouterProtocol::NatPmp;
        answer.cause = CauseText(
            "the router's own address is not public: another router or the provider's NAT is in "
            "between; use the check page (NAT-PMP at %1: %2)",
            {gateway, natPmpWhy});
        return answer;
    }
    // Neither protocol is to blame alone here: this names the one tried last, while the cause
    // gives the reason for both.
    answer.protocol = RouterProtocol::UpnpIgd;
    answer.cause = CauseText(
        "the router at %1 did not say its address (NAT-PMP: %2; UPnP-IGD: %3); use the check page",
        {gateway, natPmpWhy, upnpWhy});
    return answer;
}

std::optional<NatPmpAddressPacket> ParseNatPmpAddressPacket(const unsigned char* data,
                                                            std::size_t size) {
    // Version 0, opcode 128, result (2), seconds since start of epoch (4),
    // the address (4); nothing more.
    if (data == nullptr || size != 12 || data[0] != 0 || data[1] != 128) {
        return std::nullopt;
    }
    NatPmpAddressPacket packet;
    // The fields are big-endian: the bytes 01 02 give 258. A result other than zero does not make
    // the packet invalid; it is passed on for the caller to judge.
    packet.result = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
    // Each byte is widened before its shift, since a byte of 0x80 or more moved 24 places would
    // not fit a signed int. The bytes 00 00 01 2C give 300.
    packet.secondsSinceEpoch = (static_cast<std::uint32_t>(data[4]) << 24) |
                               (static_cast<std::uint32_t>(data[5]) << 16) |
                               (static_cast<std::uint32_t>(data[6]) << 8) | data[7];
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, data + 8, text, sizeof text);
    packet.address = text;
    return packet;
}

std::optional<std::string> ParseExternalAddressAnswer(const std::string& body, std::string* cause) {
    if (body.empty()) {
        *cause = "its answer is empty";
        return std::nullopt;
    }
    // Also keeps the conversion of the size to int below within range, for callers that did not
    // get the body from RouterRequest.
    if (body.size() > kMaxHttpBodyBytes) {
        *cause = "its answer is too long";
        return std::nullopt;
    }
    NameValueParserData data{};
    ParseNameValue(body.data(), static_cast<int>(body.size()), &data);
    // Frees the parsed list on every return below. The strings looked up in it point into that
    // list, so whatever leaves this function has to be a copy.
    struct Clearer {
        NameValueParserData* d;
        ~Clearer() { ClearNameValueList(d); }
    } clearer{&data};
    // Looked for first, so that an error answer is reported with the device's own code and not as
    // a missing address.
    if (const char* error = GetValueFromNameValueList(&data, "errorCode")) {
        const char* description = GetValueFromNameValueList(&data, "errorDescription");
        *cause = "it answered UPnP error " + EscapeVisible(error, 16) +
                 (description != nullptr ? " " + QuoteVisible(description, 80) : "");
        return std::nullopt;
    }
    const char* value = GetValueFromNameValueList(&data, "NewExternalIPAddress");
    if (value == nullptr) {
        *cause = "its answer carries no address";
        return std::nullopt;
    }
    const std::string address = Trimmed(value);
    if (address.empty()) {
        // An IGD without a public address of its own says nothing there.
        return std::string("0.0.0.0");
    }
    if (!IsIpv4(address)) {
        *cause = "its answer " + QuoteVisible(address, 64) + " is no IPv4 address";
        return std::nullopt;
    }
    return address;
}

// Takes only a successful answer to a search. Other SSDP traffic, such as a NOTIFY announcement or
// somebody's M-SEARCH, has a different start line and gives an empty string, as does an answer
// without a LOCATION.
std::string ParseSsdpLocation(const std::string& datagram) {
    const auto headEnd = datagram.find("\r\n\r\n");
    // When the blank line is missing, headEnd is npos and substr takes the whole datagram, so an
    // answer without its final line break is still read.
    const std::string head = datagram.substr(0, headEnd);
    if (head.rfind("HTTP/1.1 200", 0) != 0 && head.rfind("HTTP/1.0 200", 0) != 0) {
        return {};
    }
    return HeaderValue(head, "LOCATION");
}

// Takes the URL apart with libcurl's parser, the library that will also make the request, and does
// not search the text. The host must equal the given address as text, so a name that resolves to
// the gateway does not pass, and neither does a URL with a user part. Port and path are free.
bool UrlOnHost(const std::string& url, const std::string& host) {
    CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    return Lower(UrlPart(parsed.get(), CURLUPART_SCHEME)) == "http" &&
           UrlPart(parsed.get(), CURLUPART_HOST) == host &&
           UrlPart(parsed.get(), CURLUPART_USER).empty();
}

std::optional<IgdService> ParseIgdDescription(const std::string& xml,
                                              const std::string& descriptionUrl) {
    if (xml.empty() || xml.size() > kMaxHttpBodyBytes) {
        return std::nullopt;
    }
    // miniupnpc's parser knows the first version of the WAN connection
    // services only; IGD version 2 (miniupnpd's own) offers the same actions
    // under version 2, which is what its SOAP calls must then name.
    std::string text = xml;
    std::vector<std::string> lifted;  // the version-1 names that stand for version 2
    for (const char* kind : {"WANIPConnection", "WANPPPConnection"}) {
        const std::string v2 = std::string("urn:schemas-upnp-org:service:") + kind + ":2";
        const std::string v1 = std::string("urn:schemas-upnp-org:service:") + kind + ":1";
        bool found = false;
        // Both names have the same length and differ in the last digit only. The search goes on
        // from the same position, which now holds version 1, so it moves forward and ends.
        for (auto at = text.find(v2); at != std::string::npos; at = text.find(v2, at)) {
            text.replace(at, v2.size(), v1);
            found = true;
        }
        if (found) {
            // Remembered so that the real version can be put back once the parser has chosen a
            // service.
            lifted.push_back(v1);
        }
    }
    auto data = std::make_unique<IGDdatas>();
    // An element the parser does not find leaves its field untouched. Zeroed fields then read as
    // empty strings, which the tests on the first character below depend on.
    std::memset(data.get(), 0, sizeof(IGDdatas));
    parserootdesc(text.data(), static_cast<int>(text.size()), data.get());
    const IGDdatas_service& wan = data->first;
    if (wan.servicetype[0] == '\0' || wan.controlurl[0] == '\0') {
        return std::nullopt;
    }
    // A base URL given in the description wins; without one, relative addresses are resolved
    // against the place the description came from.
    const std::string base = data->urlbase[0] != '\0' ? data->urlbase : descriptionUrl;
    // The second curl_url_set resolves its argument against the URL the handle already holds. With
    // a base path of /desc/root.xml, "ctl" becomes /desc/ctl and "/ctl" stays /ctl. A full URL
    // replaces the base altogether, so the result can name another host, and FindGatewayIgd checks
    // for that afterwards.
    auto absolute = [&base](const char* relative) -> std::string {
        CurlUrl url(curl_url());
        if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
            curl_url_set(url.get(), CURLUPART_URL, relative, 0) != CURLUE_OK) {
            return {};
        }
        char* joined = nullptr;
        if (curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) {
            return {};
        }
        std::string result = joined;
        curl_free(joined);
        return result;
    };
    IgdService service;
    service.serviceType = wan.servicetype;
    if (std::find(lifted.begin(), lifted.end(), service.serviceType) != lifted.end()) {
        // The names in lifted end in ":1", so replacing the last character restores the version
        // the device really announced.
        service.serviceType.back() = '2';
    }
    service.controlUrl = absolute(wan.controlurl);
    // Events are optional: a service without an event address, or with one that cannot be
    // resolved, is returned with eventUrl empty. Without a control address there is nothing to
    // call, and the whole description is given up.
    if (wan.eventsuburl[0] != '\0') {
        service.eventUrl = absolute(wan.eventsuburl);
    }
    if (service.controlUrl.empty()) {
        return std::nullopt;
    }
    return service;
}

// Finds the gateway's own WAN connection service: an SSDP search gives the description's location,
// the description is fetched and parsed, and the addresses it names are checked against the
// gateway. All of this shares one deadline. cause must not be null.
std::optional<IgdService> FindGatewayIgd(const std::string& gateway, milliseconds bound,
                                         TransferAbort* abort, std::string* cause) {
    const auto deadline = Clock::now() + bound;
    sockaddr_in gw{};
    gw.sin_family = AF_INET;
    gw.sin_port = htons(1900);
    if (inet_pton(AF_INET, gateway.c_str(), &gw.sin_addr) != 1) {
        *cause = "the gateway is no IPv4 address";
        return std::nullopt;
    }
    // Non-blocking, because poll can report a datagram that is gone by the time it is read, for
    // instance after a failed checksum. A blocking recvfrom would then wait past the deadline, out
    // of reach of the abort.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *cause = std::string("no socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const std::string search =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
        "MX: 1\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
    // Straight to the gateway first (UPnP 1.1 devices answer a unicast
    // search), then the multicast search older ones need; either way only
    // the gateway's own answer counts.
    sendto(fd, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&gw), sizeof gw);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    const unsigned char ttl = 2;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // The result of sending is not looked at. One of the two searches may fail while the other
    // gets through, and if both fail the loop below ends at its deadline with no answer.
    sendto(fd, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&group),
           sizeof group);
    std::string location;
    // The reason the latest unsuitable answer was passed over. It becomes the cause when time runs
    // out, since it says more than that nobody answered.
    std::string ignored;
    while (location.empty()) {
        const int ready = WaitReadable(fd, deadline, abort);
        if (ready <= 0) {
            *cause = Aborted(abort)
                         ? "stopped"
                         : (ignored.empty() ? CauseText("no UPnP-IGD answered at the gateway")
                                            : ignored);
            return std::nullopt;
        }
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // An empty datagram or a failed read only costs this round; the deadline still bounds the
        // loop.
        if (n <= 0) {
            continue;
        }
        // Only the address is compared, not the port the answer came from.
        if (from.sin_addr.s_addr != gw.sin_addr.s_addr) {
            char who[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
            ignored = std::string("only ") + who + ", not the gateway, answered UPnP-IGD";
            continue;
        }
        const std::string found = ParseSsdpLocation(std::string(buffer, static_cast<size_t>(n)));
        if (found.empty()) {
            continue;
        }
        // Checked before the fetch, so no request goes to another host on the word of an answer.
        // The search continues, because the gateway may send further answers with a usable
        // location.
        if (!UrlOnHost(found, gateway)) {
            ignored = "the gateway's UPnP-IGD points to " + QuoteVisible(found, 80) +
                      ", which is not on the gateway";
            continue;
        }
        location = found;
    }
    std::string why;
    // Runs under the deadline of the search: the longer the gateway took to answer, the less time
    // is left for its description.
    auto description = RouterRequest(location, "GET", {}, nullptr, deadline, abort, &why);
    if (!description) {
        *cause = "its description: " + why;
        return std::nullopt;
    }
    auto service = ParseIgdDescription(description->body, location);
    if (!service) {
        *cause = "its description names no WAN connection";
        return std::nullopt;
    }
    // A location on the gateway does not settle this, since the description can carry a base URL
    // or full addresses of its own. A missing event URL is accepted; one that leads elsewhere
    // rejects the whole service.
    if (!UrlOnHost(service->controlUrl, gateway) ||
        (!service->eventUrl.empty() && !UrlOnHost(service->eventUrl, gateway))) {
        *cause = "its description points to a host that is not the gateway";
        return std::nullopt;
    }
    return service;
}

// Judges the bytes received so far, so it can be called again with the longer text as more arrive.
// The state stays at its initial Incomplete until the head and the announced body are there; Bad
// means that further bytes cannot help.
GenaNotify ParseGenaNotify(const std::string& request) {
    GenaNotify notify;
    auto bad = [&notify](std::string why) {
        notify.state = GenaNotify::State::Bad;
        notify.cause = std::move(why);
        return notify;
    };
    if (request.size() > kMaxGenaRequestBytes) {
        return bad("the request is too long");
    }
    const auto headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        const std::string start = request.substr(0, 7);
        // A start that can still become "NOTIFY " is left to grow: "NOT" waits for more, while
        // "GET / H" is refused at once without waiting for the end of a head.
        if (!std::string("NOTIFY ").starts_with(start)) {
            return bad("not a NOTIFY request");
        }
        return notify;  // Incomplete
    }
    const std::string head = request.substr(0, headEnd);
    if (!head.starts_with("NOTIFY ")) {
        return bad("not a NOTIFY request");
    }
    if (Lower(HeaderValue(head, "NT")) != "upnp:event" ||
        Lower(HeaderValue(head, "NTS")) != "upnp:propchange") {
        return bad("not an event");
    }
    // The body is measured by Content-Length alone, and a chunked one would have its size lines
    // mixed into the XML.
    if (!HeaderValue(head, "Transfer-Encoding").empty()) {
        return bad("a chunked event");
    }
    const std::string length = HeaderValue(head, "Content-Length");
    // At most six digits, so the conversion below can neither overflow nor throw; signs and blanks
    // inside the number are refused too.
    if (length.empty() || length.size() > 6 ||
        !std::all_of(length.begin(), length.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return bad("no length");
    }
    const std::size_t bodyLength = std::stoul(length);
    const std::size_t bodyStart = headEnd + 4;
    // Refused on the announced length, before the body has come in, so nobody waits for a request
    // that would be turned down anyway.
    if (bodyStart + bodyLength > kMaxGenaRequestBytes) {
        return bad("the request is too long");
    }
    // With the head ending at 200 and a length of 100, the body starts at 204 and 304 bytes are
    // needed. Bytes beyond that are ignored.
    if (request.size() < bodyStart + bodyLength) {
        return notify;  // Incomplete
    }
    notify.sid = HeaderValue(head, "SID");
    const std::string seq = HeaderValue(head, "SEQ");
    // Ten digits are enough for the largest 32-bit value, 4294967295, but also allow 9999999999,
    // hence the wider type and the range test. A missing or unusable number leaves seq unset and
    // does not spoil the event.
    if (!seq.empty() && seq.size() <= 10 &&
        std::all_of(seq.begin(), seq.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const unsigned long long value = std::stoull(seq);
        if (value <= 0xFFFFFFFFULL) {
            notify.seq = static_cast<std::uint32_t>(value);
        }
    }
    const std::string body = request.substr(bodyStart, bodyLength);
    NameValueParserData data{};
    ParseNameValue(body.data(), static_cast<int>(body.size()), &data);
    // An event need not carry the address: without one, or with one that is no IPv4 address, the
    // result is still Complete and externalAddress stays unset. Whether the address is public is
    // not judged here.
    if (const char* value = GetValueFromNameValueList(&data, "ExternalIPAddress")) {
        const std::string address = Trimmed(value);
        if (IsIpv4(address)) {
            notify.externalAddress = address;
        }
    }
    // value points into this list, so the list is released only after the address was copied. No
    // return lies between the parse and this line.
    ClearNameValueList(&data);
    notify.state = GenaNotify::State::Complete;
    return notify;
}

// Starts or renews an event subscription: an empty sid asks for a new one, any other renews the
// one it names. The caller has to use the sid and the timeout that come back, as the router may
// grant a different time from the one requested.
std::optional<GenaSubscription> SubscribeGena(const std::string& eventUrl,
                                              const std::string& gateway,
                                              const std::string& callbackUrl,
                                              const std::string& sid, int requestedSeconds,
                                              milliseconds bound, TransferAbort* abort,
                                              std::string* cause) {
    if (!UrlOnHost(eventUrl, gateway)) {
        *cause = "its event URL is not on the gateway";
        return std::nullopt;
    }
    const auto deadline = Clock::now() + bound;
    CurlSlist headers(curl_slist_append(nullptr, "Expect:"));
    std::string timeout = "TIMEOUT: Second-" + std::to_string(requestedSeconds);
    curl_slist_append(headers.get(), timeout.c_str());
    std::string sidHeader = "SID: " + sid;
    std::string callback = "CALLBACK: <" + callbackUrl + ">";
    // The two forms exclude each other in UPnP: a new subscription names the callback and the
    // event type, while a renewal carries only its SID.
    if (sid.empty()) {
        curl_slist_append(headers.get(), callback.c_str());
        curl_slist_append(headers.get(), "NT: upnp:event");
    } else {
        curl_slist_append(headers.get(), sidHeader.c_str());
    }
    std::string why;
    auto reply = RouterRequest(eventUrl, "SUBSCRIBE", {}, headers.get(), deadline, abort, &why);
    if (!reply) {
        *cause = why;
        return std::nullopt;
    }
    if (reply->status != 200) {
        *cause = (sid.empty() ? "the subscription was refused (HTTP "
                              : "the renewal was refused (HTTP ") +
                 std::to_string(reply->status) + ")";
        return std::nullopt;
    }
    // Several heads when libcurl saw a 100 Continue: the last one counts.
    std::string head = reply->head;
    // Cuts at the last status line, so that HeaderValue does not find a value in an interim
    // response first.
    const auto last = head.rfind("HTTP/");
    if (last != std::string::npos) {
        head = head.substr(last);
    }
    GenaSubscription granted;
    granted.sid = HeaderValue(head, "SID");
    // It goes back in the renewal's head: no control byte may ride along.
    if (granted.sid.empty() || granted.sid.size() > 200 ||
        std::any_of(granted.sid.begin(), granted.sid.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        *cause = "the subscription's answer carries no SID";
        return std::nullopt;
    }
    const std::string given = Lower(HeaderValue(head, "TIMEOUT"));
    // Stands whenever the answer gives no usable number, as with a missing header or
    // "Second-infinite". "Second-1800" is lowered, loses its first seven characters and gives
    // 1800. Up to seven digits are accepted, so stoi stays within an int.
    granted.timeoutSeconds = requestedSeconds;
    if (given.starts_with("second-")) {
        const std::string number = given.substr(7);
        if (!number.empty() && number.size() <= 7 &&
            std::all_of(number.begin(), number.end(),
                        [](unsigned char c) { return std::isdigit(c); })) {
            granted.timeoutSeconds = std::stoi(number);
        }
    }
    return granted;
}
