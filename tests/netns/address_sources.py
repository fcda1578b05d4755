#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The address sources and the IPv6 suffix on the real kernel: the program in
a network namespace of its own, behind the router namespace of
tests/fixtures/netlab.py (radvd advertising 2001:db8:1::/64, a dual-stack
check page, the FTP server). Documentation addresses only; every wait is
bounded.

Needs root: where network namespaces cannot be made, every case FAILS and
says why; none is skipped.

    address_sources.py --binary build/bin/quorvel [--only CASE] [--list]
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "drills"))
sys.path.insert(0, HERE)

import netlab  # noqa: E402
from dual_stack import FIRST_BOUND, NEW_PREFIX_BOUND, Case  # noqa: E402
from harness import expect  # noqa: E402

CRLF = "\r\n"
SUFFIX = "::1234:5678:9abc:def0"
# A change of the machine's addresses is a check within seconds.
CHANGE_BOUND = 15.0
# The router's announcement is a check within 3 s; the upload follows.
ANNOUNCED_BOUND = 6.0


def settings(lab, http):
    lines = ["[HTTP]"] + list(http)
    lines += ["[FTP]", "Domain Name=" + lab.ftp_host, "Login=" + netlab.FTP_USER,
              "Password=" + netlab.FTP_PASSWORD, "FTP directory=/ip", "Passive=Vrai",
              "[Settings]", "TTimer=60", "Start Auto=Vrai", "Save Log=Vrai", "Minimize=Vrai"]
    return CRLF.join(lines) + CRLF


def page():
    return "Remote file=http://%s:%d/" % (netlab.PAGE_NAME, netlab.PAGE_PORT)


def start(case, http, *args):
    case.program.write("quorvel.cfg", settings(case.lab, http))
    case.program.start(args=args, wrapper=case.lab.wrapper(),
                       extra_env={"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/q",
                                  "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/q"})


def with_suffix(address):
    """The /64 of address with SUFFIX, as the program writes it."""
    import ipaddress
    prefix = int(ipaddress.IPv6Address(address)) >> 64 << 64
    return str(ipaddress.IPv6Address(prefix | int(ipaddress.IPv6Address(SUFFIX))))


def ip(case, *args):
    case.lab.run("ip", *args, ns=case.lab.machine)


def the_interface_follows_addresses_added_and_removed(binary):
    """No check page: the address of the default route's interface is
    published; a new one within seconds; a private one never."""
    with Case(binary) as case:
        m = case.lab.machine
        # A route that holds whatever address the link has, and the way back
        # from the router (its FTP server) to the addresses the machine takes.
        ip(case, "route", "add", "default", "dev", m)
        for network in ("198.51.100.0/24", "10.20.30.0/24"):
            case.lab.run("ip", "route", "add", network, "dev", case.lab.router,
                         ns=case.lab.router)
        start(case, ["Address source=Interface", "Address family=IPv4"], "--headless")
        expect(case.published("IP_Actu.php", netlab.MACHINE_V4, FIRST_BOUND),
               "IP_Actu.php never held %s: %r\n%s"
               % (netlab.MACHINE_V4, case.lab.published("IP_Actu.php"), case.stderr()))
        sent = time.monotonic()
        ip(case, "addr", "add", "198.51.100.20/32", "dev", m)
        ip(case, "addr", "del", netlab.MACHINE_V4 + "/24", "dev", m)
        expect(case.published("IP_Actu.php", "198.51.100.20", CHANGE_BOUND),
               "the new address was not published within %.0f s: %r\n%s"
               % (CHANGE_BOUND, case.lab.published("IP_Actu.php"), case.stderr()))
        print("published %.1f s after the change" % (time.monotonic() - sent))
        ip(case, "addr", "add", "10.20.30.40/32", "dev", m)
        ip(case, "addr", "del", "198.51.100.20/32", "dev", m)
        refused = "the address 10.20.30.40 on %s is not public" % m
        expect(netlab.wait_until(lambda: refused in case.stderr(), CHANGE_BOUND),
               "no refusal naming the interface:\n" + case.stderr())
        expect(case.lab.published("IP_Actu.php") == b"198.51.100.20\r\n",
               "a private address was published: %r" % case.lab.published("IP_Actu.php"))


def check_says_what_the_interface_holds(binary):
    with Case(binary) as case:
        stable, _ = case.addresses_ready()
        ip(case, "route", "add", "default", "dev", case.lab.machine)
        start(case, ["Address source=Interface", "Address family=Both", page()], "--check")
        code = case.finish()
        out = case.program.output_text().decode("utf-8", "replace")
        expect(code == 0, "--check failed (%s):\n%s" % (code, out))
        for line in ("interface over IPv4: ok - %s holds %s" % (case.lab.machine,
                                                                netlab.MACHINE_V4),
                     "interface over IPv6: ok - %s holds %s" % (case.lab.machine, stable),
                     "answered %s, as the interface did" % stable):
            expect(line in out, "%r missing from:\n%s" % (line, out))


def suffix_follows_a_new_prefix(binary, source):
    with Case(binary) as case:
        stable, _ = case.addresses_ready()
        http = [page(), "Address family=IPv6", "IPv6 suffix=" + SUFFIX] + source
        start(case, http, "--headless")
        first = with_suffix(stable)
        expect(case.published("IP_Actu.php", first, FIRST_BOUND),
               "IP_Actu.php never held %s: %r\n%s"
               % (first, case.lab.published("IP_Actu.php"), case.stderr()))
        # The provider hands out a new prefix; the old one is deprecated.
        case.lab.add_router_address("2001:db8:2::1/64")
        sent = time.monotonic()
        case.lab.advertise(["2001:db8:2::/64"], deprecated=["2001:db8:1::/64"])
        new = netlab.wait_until(lambda: case.lab.stable("2001:db8:2:"), NEW_PREFIX_BOUND)
        expect(new, "the machine took no address in the new prefix: %s" % case.lab.addresses())
        want = with_suffix(new)
        expect(case.published("IP_Actu.php", want, NEW_PREFIX_BOUND - (time.monotonic() - sent)),
               "%s was not published within %.0f s (the interval is an hour): %r\n%s"
               % (want, NEW_PREFIX_BOUND, case.lab.published("IP_Actu.php"), case.stderr()))
        print("published %.1f s after the advertisement" % (time.monotonic() - sent))


def the_suffix_follows_a_new_prefix_from_the_check_page(binary):
    suffix_follows_a_new_prefix(binary, [])


def the_suffix_follows_a_new_prefix_from_the_interface(binary):
    suffix_follows_a_new_prefix(binary, ["Address source=Interface"])


def the_router_source_publishes_what_the_router_announces(binary):
    """The tests' own NAT-PMP responder on the router: its address is
    published, and a new one it announces is published within seconds, not at
    the interval's end (an hour)."""
    import router_lab
    with Case(binary) as case:
        ip(case, "route", "add", "default", "via", netlab.ROUTER_V4)
        router = case.lab.spawn(["/usr/bin/python3", router_lab.FAKE_ROUTER, "--bind",
                                 netlab.ROUTER_V4, "--address", "203.0.113.50", "--no-igd"],
                                case.lab.router, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        said = router_lab.Lines(router)
        expect(said.wait_for(lambda line: line == "ready", 20), "the test router did not start")
        start(case, ["Address source=Router", "Address family=IPv4"], "--headless")
        expect(case.published("IP_Actu.php", "203.0.113.50", FIRST_BOUND),
               "IP_Actu.php never held the router's address: %r\n%s"
               % (case.lab.published("IP_Actu.php"), case.stderr()))
        sent = time.monotonic()
        router.stdin.write(b"set 203.0.113.51\n")
        router.stdin.flush()
        expect(case.published("IP_Actu.php", "203.0.113.51", ANNOUNCED_BOUND),
               "the announced address was not published within %.0f s: %r\n%s"
               % (ANNOUNCED_BOUND, case.lab.published("IP_Actu.php"), case.stderr()))
        print("published %.1f s after the announcement" % (time.monotonic() - sent))


CASES = [the_interface_follows_addresses_added_and_removed,
         check_says_what_the_interface_holds,
         the_suffix_follows_a_new_prefix_from_the_check_page,
         the_suffix_follows_a_new_prefix_from_the_interface,
         the_router_source_publishes_what_the_router_announces]


def main():
    return netlab.run_cases(CASES)


if __name__ == "__main__":
    sys.exit(main())
