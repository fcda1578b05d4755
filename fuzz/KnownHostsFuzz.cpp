// The file of trusted SFTP servers (known_hosts) as it is read and appended
// to, whatever it holds already (written by hand, by ssh, or cut short).
// Input: a Domain Name, a line feed, then the file's bytes.
//
// Properties: the key line made from any wire bytes is "type base64" on one
// line; after the line of a server is appended, the server is found in the
// file, and every server found before still is.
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

// The names the lines of the file start with, as a guess to probe.
std::vector<std::string> NamesIn(std::string_view file) {
    std::vector<std::string> names;
    for (const std::string& line : SplitInput(file, '\n')) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::string field = line.substr(first, line.find_first_of(" \t\r", first) - first);
        for (std::string& one : SplitInput(field, ',')) {
            if (!one.empty() && names.size() < 16) {
                names.push_back(std::move(one));
            }
        }
    }
    return names;
}

bool Base64Text(std::string_view text) {
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!allowed) {
            return false;
        }
    }
    return !text.empty() && text.size() % 4 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);

    const std::string fromInput = KnownHostsKey(std::string(input));
    if (!fromInput.empty()) {
        const std::size_t space = fromInput.find(' ');
        FUZZ_REQUIRE(space != std::string::npos && space > 0, fromInput);
        FUZZ_REQUIRE(Base64Text(std::string_view(fromInput).substr(space + 1)), fromInput);
    }

    const std::size_t split = input.find('\n');
    UploadTarget target;
    std::string cause;
    if (split == std::string_view::npos ||
        !ParseUploadTarget(std::string(input.substr(0, split)), target, cause)) {
        return 0;
    }
    const std::string_view file = input.substr(split + 1);
    const std::string& path = ScratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    std::vector<std::string> foundBefore;
    for (const std::string& name : NamesIn(file)) {
        if (KnownHostsHasName(path, name)) {
            foundBefore.push_back(name);
        }
    }

    const std::string name = KnownHostsName(target.hostName, target.port);
    const std::string key = KnownHostsKey(std::string("\0\0\0\x0bssh-ed25519\0\0\0\x01k", 20));
    FUZZ_REQUIRE(!key.empty(), key);
    FUZZ_REQUIRE(AppendKnownHost(path, name, key, cause), cause);
    FUZZ_REQUIRE(KnownHostsHasName(path, name), name + " after:\n" + std::string(file));
    for (const std::string& before : foundBefore) {
        FUZZ_REQUIRE(KnownHostsHasName(path, before), before + " lost in:\n" + std::string(file));
    }
    return 0;
}
