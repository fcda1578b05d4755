// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/DnsUpdateSettings.h"
#include "net/Keyring.h"
#include "ports/TransferTypes.h"

// The address published as a DNS record on the user's own name server, by a
// dynamic update (RFC 2136) signed with a TSIG key (RFC 8945), through ldns.
//
// One signed message per change: it deletes the name's A (or AAAA) set and
// adds the new record with the TTL, so the name holds exactly the one address.
// Success is a NOERROR reply whose signature checks with the same key; any
// other reply, an unsigned or badly signed one, or none fails with a cause
// that says what to fix. The message goes over UDP, and again over TCP when
// the reply comes truncated. Every wait is bounded (kDnsAttemptBound per
// attempt) and polled in short slices, so the calling thread's transfer abort
// switch (net/TransferAbort.h) ends it within a tenth of a second; nothing
// here blocks in a resolver call of ldns's own.
//
// The key's secret reaches no cause, log or printed line.

// The bound of one attempt: a name look-up, an exchange over UDP, one over TCP.
inline constexpr std::chrono::milliseconds kDnsAttemptBound{5000};
// The port of a server written without one.
inline constexpr int kDnsDefaultPort = 53;
// The TTL of a record when the settings give none.
inline constexpr std::uint32_t kDnsDefaultTtl = 60;

// What one update needs: the [DNS update] settings, checked and typed.
struct DnsUpdateRequest {
    // A name or an address, an IPv6 address in brackets, with an optional
    // ":port": "ns.example.org", "192.0.2.1:5353", "[2001:db8::1]:53".
    std::string server;
    std::string zone;  // "example.org"
    std::string name;  // the full name: "home.example.org"
    std::uint32_t ttl = kDnsDefaultTtl;
    std::string keyName;                       // as the server knows the key
    std::string keyAlgorithm = "hmac-sha256";  // hmac-sha256, hmac-sha512 or hmac-sha1
    std::string keySecret;                     // base64; empty with secretInKeyring
    // The secret is looked up in the desktop's keyring (DnsKeyringServer,
    // keyName) right before the message is signed, and wiped after.
    bool secretInKeyring = false;
    KeyringUnlock keyringUnlock = KeyringUnlock::Never;
    // The bound of each attempt; tests of silent servers pass a shorter one.
    std::chrono::milliseconds attemptBound = kDnsAttemptBound;

    bool operator==(const DnsUpdateRequest&) const = default;
};

// The server part of the keyring item of a TSIG secret: "dns:" before the
// server, so that the secret never answers the look-up of an FTP password on
// the same host under the same login, nor the other way round.
std::string DnsKeyringServer(std::string_view server);

// Whether text can be a key secret: standard base64 with its padding, as a
// server's key file gives it, nothing else (no blanks, no line breaks).
bool IsBase64Secret(std::string_view text);

// The server setting taken apart. problem says why it cannot be used.
struct DnsServerName {
    std::string host;  // without brackets
    int port = kDnsDefaultPort;
    std::string problem;
};
DnsServerName ParseDnsServer(std::string_view server);

// Why request cannot be sent as it stands (what to change, by the name the
// settings window shows), or "" when it can. Looks at everything but the
// keyring: a missing value, a server that cannot be read, a name outside the
// zone, an unknown algorithm, a secret that is not base64.
std::string DnsUpdateProblem(const DnsUpdateRequest& request);

// Publishes address (IPv4 text: the A record; IPv6 text: the AAAA record)
// as the only record of its type at request.name.
UploadResult PublishDnsAddress(const DnsUpdateRequest& request, std::string_view address);

// Proves the key and the server's leave to take updates for the zone without
// changing anything: a signed update that holds only the prerequisite "the
// zone's SOA record exists" and no update. ok is a verified NOERROR.
UploadResult CheckDnsUpdate(const DnsUpdateRequest& request);

// What the server's reply said, for the cause of a failed update.
struct DnsReplyReport {
    int rcode = 0;          // the reply's RCODE (extended codes not used by updates)
    int tsigError = 0;      // the TSIG record's error field (16 BADSIG, 17 BADKEY, 18 BADTIME)
    bool signedOk = false;  // the reply carries a TSIG record that checks with the key
    // For BADTIME: this machine's clock minus the server's, in seconds.
    std::int64_t clockAheadSeconds = 0;
};

// The cause for a reply that is not a verified NOERROR (an update, or the
// check for check). Made here from the reply alone; the tests drive it with
// every code.
std::string DnsReplyCause(const DnsUpdateRequest& request, bool check, const DnsReplyReport& reply);

// The request the [DNS update] settings make, or why they cannot make one
// (problem: what to change, by the name the settings window shows; never the
// secret).
struct DnsUpdateRequestOutcome {
    DnsUpdateRequest request;
    std::string problem;
};
DnsUpdateRequestOutcome DnsUpdateRequestFrom(const DnsUpdateSettings& settings,
                                             KeyringUnlock unlock = KeyringUnlock::Never);
