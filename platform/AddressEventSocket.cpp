// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AddressEventSocket.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// Turns the kernel's netlink notifications into a yes or no: have the machine's addresses changed?
// open joins the IPv4 and IPv6 groups and seeds watch_ from a full listing; readChanges then
// drains the socket, parses what each read brings and lets watch_ compare it with what it holds.
// open comes first: until it has succeeded, readChanges answers false. The object owns fd_, where
// -1 means not open, and closes it here.
AddressEventSocket::~AddressEventSocket() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool AddressEventSocket::open(std::string* cause) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        *cause = std::string("no netlink socket (") + std::strerror(errno) + ")";
        return false;
    }
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&groups), sizeof groups) != 0) {
        *cause =
            std::string("cannot join the kernel's address events (") + std::strerror(errno) + ")";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // Joined first, listed second: a change between the two is an event
    // still to read, never lost.
    if (auto now = ReadKernelAddresses(cause)) {
        watch_.seed(*now);
    }
    return true;
}

bool AddressEventSocket::readChanges() {
    if (fd_ < 0) {
        return false;
    }
    bool changed = false;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got > 0) {
            // The new messages are compared first and the earlier result comes second: with the
            // operands swapped, || would skip watch_ once changed is true, and it would miss
            // updates.
            changed =
                watch_.changed(
                    ParseAddressMessages(buffer.data(), static_cast<std::size_t>(got)).addresses) ||
                changed;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == ENOBUFS) {
            // Events were dropped: start again from what the kernel holds now.
            if (auto now = ReadKernelAddresses()) {
                watch_.seed(*now);
            }
            changed = true;
            continue;
        }
        return changed;  // EAGAIN: all read
    }
}
