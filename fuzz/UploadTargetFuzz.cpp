// SPDX-License-Identifier: GPL-3.0-or-later
// The upload target read from the "Domain Name" setting. Input: the setting.
//
// Properties: an accepted target names a host that cannot change what the URL
// built from it means (host-name characters, or an IPv6 address in brackets),
// a port in range, and the same target when its URL form is read again; a
// refusal is one line that never repeats what stands before an @.
#include <arpa/inet.h>

#include "fuzz/FuzzSupport.h"
#include "net/UploadTarget.h"

namespace {

const char* SchemeOf(UploadKind kind) {
    switch (kind) {
        case UploadKind::Ftp:
            return "ftp://";
        case UploadKind::FtpExplicitTls:
            return "ftpes://";
        case UploadKind::FtpImplicitTls:
            return "ftps://";
        case UploadKind::Sftp:
            return "sftp://";
    }
    return "";
}

bool SafeHost(const UploadTarget& target) {
    if (target.hostForUrl.size() > 2 && target.hostForUrl.front() == '[') {
        in6_addr v6{};
        return target.hostForUrl == "[" + target.hostName + "]" &&
               inet_pton(AF_INET6, target.hostName.c_str(), &v6) == 1;
    }
    if (target.hostName.empty() || target.hostForUrl != target.hostName) {
        return false;
    }
    for (unsigned char c : target.hostName) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(AsText(data, size));
    UploadTarget target;
    std::string cause;
    if (!ParseUploadTarget(text, target, cause)) {
        // The cause quotes at most 80 bytes of the setting, each shown in up
        // to four characters, beside its words.
        FUZZ_REQUIRE(IsOneSafeLine(cause, 600), cause);
        FUZZ_REQUIRE(!cause.empty(), text);
        // Whatever stands before an @ may be a user and a password: the cause
        // is the same whatever it is.
        const std::size_t at = text.rfind('@');
        if (at != std::string::npos) {
            const std::size_t scheme = text.find("://");
            const std::size_t from = scheme != std::string::npos && scheme < at ? scheme + 3 : 0;
            std::string other = text;
            other.replace(from, at - from, at - from, 'Z');
            UploadTarget ignored;
            std::string otherCause;
            FUZZ_REQUIRE(!ParseUploadTarget(other, ignored, otherCause), other);
            FUZZ_REQUIRE(otherCause == cause, cause + "\n" + otherCause);
        }
        return 0;
    }
    FUZZ_REQUIRE(cause.empty(), cause);
    FUZZ_REQUIRE(SafeHost(target), target.hostForUrl);
    FUZZ_REQUIRE(target.port >= 1 && target.port <= 65535, text);

    const std::string again =
        SchemeOf(target.kind) + target.hostForUrl + ":" + std::to_string(target.port);
    UploadTarget reread;
    FUZZ_REQUIRE(ParseUploadTarget(again, reread, cause), again);
    FUZZ_REQUIRE(reread.kind == target.kind && reread.hostName == target.hostName &&
                     reread.hostForUrl == target.hostForUrl && reread.port == target.port,
                 again);
    return 0;
}
