// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// The SFTP servers' host keys, pinned on first use, in the OpenSSH known_hosts
// format: one "name key-type base64-key" line per server. The program reads
// the file itself (libssh2 never does): a line it cannot read is skipped with
// a warning that names it, and the lines after it still count.

// The server's name in a line: "host" on port 22, "[host]:port" otherwise.
std::string KnownHostsName(const std::string& host, long port);

// "key-type base64-key" for a public key in the SSH wire form (its first field
// names its type); empty when the bytes are not such a key.
std::string KnownHostsKey(const std::string& wireKey);

// One pin as read: the names it is for, its key type and its key in the wire
// form, and the line it stands on (from 1).
struct KnownHostPin {
    std::vector<std::string> names;  // as written: "host", "[host]:port", patterns
    bool revoked = false;            // "@revoked": this key is never trusted
    std::string type;
    std::string key;  // the decoded key
    int line = 0;
};

struct KnownHostsFile {
    bool readable = false;
    std::string problem;  // why the file could not be read at all
    std::vector<KnownHostPin> pins;
    // "line N: why" for each line that is not a pin (comments and blank
    // lines are not counted); the pins of the other lines are still read.
    std::vector<std::string> skipped;
};

// Reads the pins of text, the bytes of a known_hosts file. Lines may end in
// LF or CR LF; the last one may lack its line end.
KnownHostsFile ParseKnownHosts(const std::string& text);

// Reads the file at path without waiting on a FIFO or a device, and only a
// regular file of a bounded size. A missing file holds no pins.
KnownHostsFile ReadKnownHosts(const std::string& path);

// What the pins say of the key ("key-type base64-key") a server named name
// offers.
enum class HostKeyVerdict {
    Trusted,    // a pin for that name holds exactly this key
    Unknown,    // no pin names that server: a first contact
    Changed,    // a pin for that name holds another key of the same type, or
                // this key is revoked
    OtherType,  // the pins for that name hold only keys of other types
};
HostKeyVerdict JudgeHostKey(const KnownHostsFile& file, const std::string& name,
                            const std::string& key);

// Creates the file when it is missing, and makes it owner-only (0600): it says
// which servers this account uploads to. False with a cause when it cannot.
bool PrepareKnownHosts(const std::string& path, std::string& cause);

// Appends the line "name key" to the file, after a line break when its last
// line lacks one. False with a cause when it cannot.
bool AppendKnownHost(const std::string& path, const std::string& name, const std::string& key,
                     std::string& cause);
