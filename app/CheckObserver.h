#pragma once

#include <string>

// What the checks found, told to whoever reports it to the user (desktop
// notifications). The log keeps its own entries; this adds the causes.
class CheckObserver {
  public:
    virtual ~CheckObserver() = default;
    // The check page gave no address.
    virtual void fetchFailed(const std::string& cause) = 0;
    // The address was fetched and nothing had to be published.
    virtual void addressConfirmed(const std::string& address) = 0;
    // The address file holding address was uploaded.
    virtual void addressPublished(const std::string& address) = 0;
    // The upload of address failed.
    virtual void uploadFailed(const std::string& address, const std::string& cause) = 0;
};
