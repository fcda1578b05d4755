/*
 * Puts a page fetch and a file upload behind one abstract interface, so a caller that holds an
 * InternetPort can run with the libcurl implementation or with another one.
 */
#pragma once

#include <string>

#include "net/TransferTypes.h"

// The two transfers the console needs.
class InternetPort {
  public:
    // Virtual, so that deleting an implementation through an InternetPort pointer runs its own
    // destructor.
    virtual ~InternetPort() = default;
    virtual FetchResult fetchCheckPage(const std::string& url) = 0;
    virtual bool uploadFile(const std::string& host, const std::string& user,
                            const std::string& password, const std::string& directory,
                            const std::string& remoteName, const std::string& localPath) = 0;
};

// The real transfers, on libcurl.
class CurlInternet : public InternetPort {
  public:
    FetchResult fetchCheckPage(const std::string& url) override;
    bool uploadFile(const std::string& host, const std::string& user, const std::string& password,
                    const std::string& directory, const std::string& remoteName,
                    const std::string& localPath) override;
};
