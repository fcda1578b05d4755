// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "net/KernelAddresses.h"

// The kernel's address events on a netlink socket of their own, in plain
// C++: the event loop of the front end (platform/NetlinkAddressEvents.h)
// only watches fd() and calls readChanges() when it is readable, so the
// socket costs no wake-up while nothing changes.
class AddressEventSocket {
  public:
    AddressEventSocket() = default;
    ~AddressEventSocket();
    AddressEventSocket(const AddressEventSocket&) = delete;
    AddressEventSocket& operator=(const AddressEventSocket&) = delete;

    // Joins the IPv4 and IPv6 address groups (non-blocking) and learns the
    // addresses the machine holds now. False with why in cause.
    bool open(std::string* cause);
    int fd() const { return fd_; }
    // Reads every message waiting, never blocking. True when one of them is
    // a global address that came, was deprecated or went, or when the kernel
    // dropped events (its queue overflowed): then anything may have changed.
    bool readChanges();

  private:
    int fd_ = -1;
    AddressWatch watch_;
};
