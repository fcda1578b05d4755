#pragma once

#include <string>

// Uploads localPath into directory on the server named by host under
// remoteName, and tells whether the server stored the whole file. host takes
// every form of the Domain Name setting (net/UploadTarget.h); plain FTP, the
// form without a scheme, runs in ASCII mode with an active data connection.
// For the options of secure uploads and for the cause of a failure, use
// UploadFile (net/Upload.h).
bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath);
