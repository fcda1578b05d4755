#include "net/InternetPort.h"
#include "net/ModuleFtp.h"
#include "net/detectIPphp.h"

FetchResult CurlInternet::fetchCheckPage(const std::string& url) {
    return FetchCheckPage(url);
}

bool CurlInternet::uploadFile(const std::string& host, const std::string& user,
                              const std::string& password, const std::string& directory,
                              const std::string& remoteName, const std::string& localPath) {
    return EnvoyerFichierFtp(host, user, password, directory, remoteName, localPath);
}
