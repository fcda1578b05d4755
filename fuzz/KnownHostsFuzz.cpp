// SPDX-License-Identifier: GPL-3.0-or-later
// The file of trusted SFTP servers (known_hosts) as it is read and appended
// to, whatever it holds already (written by hand, by ssh, or cut short).
// Input: a Domain Name, a line feed, then the file's bytes.
//
// Properties: every pin read has names, and a key of the type it says; what
// is skipped is told in one line a terminal shows as it is; the key line made
// from any wire bytes is "type base64"; after the pin of a server not yet
// known is appended, the server is trusted with that key, and every pin read
// before is still read the same.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fuzz/FuzzSupport.h"
#include "net/KnownHosts.h"
#include "net/UploadTarget.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
                           "/quorvel-fuzz-known_hosts-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        std::atexit([] { ::unlink(ScratchPath().c_str()); });
        return name;
    }();
    return path;
}

bool SamePin(const KnownHostPin& a, const KnownHostPin& b) {
    return a.names == b.names && a.revoked == b.revoked && a.type == b.type && a.key == b.key &&
           a.line == b.line;
}

void RequireReadable(const KnownHostsFile& file, std::string_view text) {
    for (const KnownHostPin& pin : file.pins) {
        FUZZ_REQUIRE(!pin.names.empty() && !pin.type.empty(), text);
        FUZZ_REQUIRE(KnownHostsKey(pin.key).rfind(pin.type + " ", 0) == 0, text);
    }
    for (const std::string& skipped : file.skipped) {
        // "line N: why", where why may quote a little of the line.
        FUZZ_REQUIRE(IsOneSafeLine(skipped, 400), skipped);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);

    const std::string fromInput = KnownHostsKey(std::string(input));
    if (!fromInput.empty()) {
        const std::size_t space = fromInput.find(' ');
        FUZZ_REQUIRE(space != std::string::npos && space > 0, fromInput);
    }
    const KnownHostsFile whole = ParseKnownHosts(std::string(input));
    RequireReadable(whole, input);

    const std::size_t split = input.find('\n');
    UploadTarget target;
    std::string cause;
    if (split == std::string_view::npos ||
        !ParseUploadTarget(std::string(input.substr(0, split)), target, cause)) {
        return 0;
    }
    const std::string file(input.substr(split + 1));
    const KnownHostsFile before = ParseKnownHosts(file);
    RequireReadable(before, file);
    const std::string name = KnownHostsName(target.hostName, target.port);
    const std::string key = KnownHostsKey(std::string("\0\0\0\x0bssh-ed25519\0\0\0\x01k", 20));
    FUZZ_REQUIRE(!key.empty(), key);
    if (JudgeHostKey(before, name, key) != HostKeyVerdict::Unknown) {
        return 0;
    }

    const std::string& path = ScratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    FUZZ_REQUIRE(AppendKnownHost(path, name, key, cause), cause);
    const KnownHostsFile after = ReadKnownHosts(path);
    FUZZ_REQUIRE(after.readable, after.problem);
    FUZZ_REQUIRE(JudgeHostKey(after, name, key) == HostKeyVerdict::Trusted, name + "\n" + file);
    FUZZ_REQUIRE(after.pins.size() == before.pins.size() + 1, file);
    for (std::size_t i = 0; i < before.pins.size(); ++i) {
        FUZZ_REQUIRE(SamePin(before.pins[i], after.pins[i]), file);
    }
    FUZZ_REQUIRE(after.skipped == before.skipped, file);
    return 0;
}
