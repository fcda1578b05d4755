// The upload as the console has always called it: six texts in, stored or not
// out. The work is done by UploadFile (net/Upload.h), for every kind of server
// the host setting can name.

#include "net/ModuleFtp.h"

#include "net/CurlTransfers.h"
#include "net/Upload.h"

bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath) {
    return EnvoyerFichierFtp(host, user, password, directory, remoteName, localPath,
                             TransferLimits{});
}

bool EnvoyerFichierFtp(const std::string& host, const std::string& user,
                       const std::string& password, const std::string& directory,
                       const std::string& remoteName, const std::string& localPath,
                       const TransferLimits& limits) {
    UploadRequest request;
    request.host = host;
    request.user = user;
    request.password = password;
    request.directory = directory;
    request.remoteName = remoteName;
    request.localPath = localPath;
    return UploadFile(request, limits).ok;
}
