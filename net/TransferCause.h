#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

// One-line causes of failed transfers: what went wrong, then what to change.
// They are written for the user (settings test, notifications, tooltips,
// standard error); the log file keeps its own fixed texts.

// How many bytes of a peer's answer a cause quotes.
inline constexpr std::size_t kQuotedAnswerBytes = 80;

// At most maxBytes of bytes between double quotes, every byte outside printable
// ASCII written as an escape (\r, \n, \t or \xNN) and a backslash doubled,
// "..." after a cut. A peer's answer thus cannot break the line, move a
// terminal's cursor, smuggle invalid text into a desktop notification, or
// spell an escape of its own.
std::string QuoteVisible(std::string_view bytes, std::size_t maxBytes = kQuotedAnswerBytes);
// The same without the quotes, for a name or a word that stands in a sentence.
std::string EscapeVisible(std::string_view bytes, std::size_t maxBytes);

// What the transfer was talking to when it failed.
struct TransferFailure {
    CURLcode code = CURLE_OK;
    std::string host;         // as written in the URL, brackets kept for IPv6
    long port = 0;            // 0: not known
    std::string errorBuffer;  // libcurl's CURLOPT_ERRORBUFFER text, may be empty
    long osErrno = 0;         // CURLINFO_OS_ERRNO
    std::string fixWhere;     // the setting to change, e.g. "the check page URL"
};

// The cause for a libcurl failure of the connection layer (name, connect,
// time-out, TLS, redirects, a peer that went away); anything else is named by
// libcurl's own text.
std::string CurlFailureCause(const TransferFailure& failure);

// The cause for an answer of the check page with status outside 2xx.
std::string HttpStatusCause(long status);

// The cause for a check page body that is not exactly one address.
std::string NotAnAddressCause(std::string_view body);
// The cause for a body cut off at the size limit.
std::string AnswerTooLongCause();
