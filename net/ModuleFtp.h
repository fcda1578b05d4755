#pragma once

#include <string>

// Uploads localPath into directory on the FTP server host (port 21, or the port
// of a "host:port" text) under remoteName, in ASCII mode with an active data
// connection. True when the server stored the file.
bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath);
