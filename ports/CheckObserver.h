// SPDX-License-Identifier: GPL-3.0-or-later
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
    // With [HTTP] Address family=Both a check has two parts, IPv4 then IPv6,
    // each with an address of its own: what is told after this call is of the
    // IPv6 part when ipv6Part is true, else of the IPv4 one. Without Both
    // there is one part.
    virtual void partStarted(bool ipv6Part) { (void)ipv6Part; }
    // What is told after this call (addressPublished, uploadFailed) is of the
    // publication target named target ("DNS update home.example.org"), until
    // the next call; empty for the FTP file, and before the first call.
    virtual void targetStarted(const std::string& target) { (void)target; }
    // The check has ended (every part of it), and the console's state says
    // how it stands.
    virtual void checkEnded() {}
};

// An observer that stays first whoever else is told (the run's state file
// beside the desktop's notifications): it passes everything on to next.
class ObserverHead : public CheckObserver {
  public:
    virtual void passOnTo(CheckObserver* next) = 0;
};
