#pragma once

#include <string>

// The SFTP servers' host keys, pinned on first use, in the OpenSSH known_hosts
// format: one "name key-type base64-key" line per server.

// The server's name in a line: "host" on port 22, "[host]:port" otherwise.
std::string KnownHostsName(const std::string& host, long port);

// "key-type base64-key" for a public key in the SSH wire form (its first field
// names its type); empty when the bytes are not such a key.
std::string KnownHostsKey(const std::string& wireKey);

// True when the file has a line for name, whatever its key type: a server that
// now offers another type of key has not been trusted with it.
bool KnownHostsHasName(const std::string& path, const std::string& name);

// Creates the file when it is missing, and makes it owner-only (0600): it says
// which servers this account uploads to. False with a cause when it cannot.
bool PrepareKnownHosts(const std::string& path, std::string& cause);

// Appends the line "name key" to the file. False with a cause when it cannot.
bool AppendKnownHost(const std::string& path, const std::string& name, const std::string& key,
                     std::string& cause);
