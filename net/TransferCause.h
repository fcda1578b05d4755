// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "base/Catalogue.h"

// One-line causes of failed transfers: what went wrong, then what to change.
// They are written for the user (settings test, notifications, tooltips,
// standard error); the log file keeps its own fixed texts.

// How many bytes of a peer's answer a cause quotes.
inline constexpr std::size_t kQuotedAnswerBytes = 80;
// How many bytes of a name from the settings (a directory, a file) a cause shows.
inline constexpr std::size_t kShownNameBytes = 300;

// At most maxBytes of bytes, every byte outside printable ASCII written as an
// escape (\r, \n, \t or \xNN) and a backslash doubled, "..." after a cut.
// Every outside text a cause or a printed line shows goes through here: a
// peer's answer, a name from the settings, a path. It thus cannot break the
// line, move a terminal's cursor, smuggle invalid text into a desktop
// notification, or spell an escape of its own.
std::string EscapeVisible(std::string_view bytes, std::size_t maxBytes);
// The same between double quotes, "..." after the closing one.
std::string QuoteVisible(std::string_view bytes, std::size_t maxBytes = kQuotedAnswerBytes);
// A line put together from causes and texts that were made visible where they
// came from: a byte outside printable ASCII that slipped through is escaped
// as EscapeVisible does, but backslashes stay as they are (escaped once more,
// a cause's "\x1B" would read "\\x1B").
std::string EscapeControls(std::string_view line);

// What the transfer was talking to when it failed, and what it knows better
// than the code.
struct TransferFailure {
    CURLcode code = CURLE_OK;
    std::string host;         // as written in the URL, brackets kept for IPv6
    long port = 0;            // 0: not known
    std::string errorBuffer;  // libcurl's CURLOPT_ERRORBUFFER text, may be empty
    long osErrno = 0;         // CURLINFO_OS_ERRNO
    // The setting to change, by the name the settings window shows: "the
    // check page URL", "the FTP host".
    std::string fixWhere;
    // What failed, for a code without words of its own here.
    std::string transfer = CauseText("Transfer");
    std::string reply;  // the server's own last reply, already visible; empty: none
    std::string fix;    // what to change instead of the code's usual advice
};

// The cause for a libcurl failure of the connection layer (name, connect,
// time-out, TLS, redirects, log-in, a peer that went away), in the words both
// transfers use for it: what failed where, the server's reply where it gave
// one, what to change, and libcurl's own text last ("Detail: ..."). Any other
// code is named by that last detail alone.
std::string CurlFailureCause(const TransferFailure& failure);

// libcurl's own text of a failure (errorText, or the code's text when it is
// empty) as the last detail of a cause: " Detail: ...", made visible.
std::string LibcurlDetail(CURLcode code, std::string_view errorText);

// The cause for an answer of the check page with status outside 2xx.
std::string HttpStatusCause(long status);

// The cause for a check page body that is not exactly one address.
std::string NotAnAddressCause(std::string_view body);
// The cause for a body cut off at the size limit.
std::string AnswerTooLongCause();
