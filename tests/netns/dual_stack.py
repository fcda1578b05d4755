#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Dual stack on the real kernel: the program in a network namespace of its
own, behind a router namespace that advertises 2001:db8:1::/64 (radvd) with
privacy addresses on, a dual-stack check page (php -S [::]) and the FTP
server (tests/fixtures/netlab.py). Every wait is bounded and generous.

Needs root: where network namespaces cannot be made, every case FAILS and
says why; none is skipped.

    dual_stack.py --binary build/bin/quorvel [--only CASE] [--list]
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "drills"))

import netlab  # noqa: E402
from harness import Program, expect  # noqa: E402

CRLF = "\r\n"
# From the first advertisement to the first publication: set-up, duplicate
# address detection and a check.
FIRST_BOUND = 60.0
# A new prefix is published within seconds; the bound is wide for a loaded machine.
NEW_PREFIX_BOUND = 15.0
NO_BUS = "unix:path=/nonexistent/quorvel-no-bus"


def settings(lab, family="Both", extra_http=(), ttimer="60"):
    lines = ["[HTTP]", "Remote file=http://%s:%d/" % (netlab.PAGE_NAME, netlab.PAGE_PORT)]
    if family:
        lines.append("Address family=" + family)
    lines += list(extra_http)
    lines += ["[FTP]", "Domain Name=" + lab.ftp_host, "Login=" + netlab.FTP_USER,
              "Password=" + netlab.FTP_PASSWORD, "FTP directory=/ip", "Passive=Vrai",
              "[Settings]", "TTimer=" + ttimer, "Start Auto=Vrai", "Save Log=Vrai",
              "Minimize=Vrai"]
    return CRLF.join(lines) + CRLF


class Case:
    """A lab, the program's directory; both removed at the end."""

    def __init__(self, binary):
        self.lab = netlab.Lab()
        self.program = None
        self.binary = binary

    def __enter__(self):
        try:
            self.lab.up()
        except BaseException:
            self.lab.close()
            raise
        self.program = Program(self.binary)
        return self

    def __exit__(self, *exc):
        try:
            if self.program is not None:
                self.program.cleanup()
        finally:
            self.lab.close()

    def addresses_ready(self, prefix="2001:db8:1:"):
        found = netlab.wait_until(
            lambda: self.lab.stable(prefix) and self.lab.temporary(prefix), FIRST_BOUND)
        expect(found, "the machine took no stable and temporary address in %s: %s"
               % (prefix, self.lab.addresses()))
        return self.lab.stable(prefix), self.lab.temporary(prefix)

    def run(self, family, *args, extra_http=()):
        self.program.write("quorvel.cfg", settings(self.lab, family, extra_http))
        self.program.start(args=args, wrapper=self.lab.wrapper(),
                           extra_env={"DBUS_SYSTEM_BUS_ADDRESS": NO_BUS,
                                      "DBUS_SESSION_BUS_ADDRESS": NO_BUS})

    def finish(self, bound=60):
        code = self.program._reap(bound)
        expect(code is not None, "the program did not end within %d s" % bound)
        return code

    def stderr(self):
        return self.program.output_text().decode("utf-8", "replace")

    def published(self, name, content, bound):
        want = (content + CRLF).encode()
        return netlab.wait_until(lambda: self.lab.published(name) == want, bound)


def both_families_publish_the_machines_addresses(binary):
    """Over IPv4 the dual-stack page sees ::ffff:203.0.113.7, over IPv6 the
    temporary address: published are 203.0.113.7 and the stable address."""
    with Case(binary) as case:
        stable, temporary = case.addresses_ready()
        case.run("Both", "--headless")
        expect(case.published("IP_Actu.php", netlab.MACHINE_V4, FIRST_BOUND),
               "IP_Actu.php never held %s: %r" % (netlab.MACHINE_V4,
                                                   case.lab.published("IP_Actu.php")))
        expect(case.published("IP_Actu6.php", stable, FIRST_BOUND),
               "IP_Actu6.php never held the stable %s (temporary %s): %r"
               % (stable, temporary, case.lab.published("IP_Actu6.php")))
        # The entry follows the upload's end: the file can be there first.
        for address in (netlab.MACHINE_V4, stable):
            expect(netlab.wait_until(lambda: "IP = " + address in case.stderr(), 10.0),
                   "no log entry for %s:\n%s" % (address, case.stderr()))
        err = case.stderr()
        expect(temporary not in err and "::ffff:" not in err,
               "the temporary or the mapped form showed:\n" + err)


def new_prefix(binary, args):
    with Case(binary) as case:
        stable, _ = case.addresses_ready()
        case.run("Both", *args)
        expect(case.published("IP_Actu6.php", stable, FIRST_BOUND),
               "the first IPv6 publication never came: %r" % case.lab.published("IP_Actu6.php"))
        # The provider hands out a new prefix; the old one is deprecated.
        case.lab.add_router_address("2001:db8:2::1/64")
        sent = time.monotonic()
        case.lab.advertise(["2001:db8:2::/64"], deprecated=["2001:db8:1::/64"])
        new = netlab.wait_until(lambda: case.lab.stable("2001:db8:2:"), NEW_PREFIX_BOUND)
        expect(new, "the machine took no address in the new prefix: %s" % case.lab.addresses())
        expect(case.published("IP_Actu6.php", new, NEW_PREFIX_BOUND - (time.monotonic() - sent)),
               "the new prefix's %s was not published within %.0f s (the interval is an "
               "hour): %r" % (new, NEW_PREFIX_BOUND, case.lab.published("IP_Actu6.php")))
        print("published %.1f s after the advertisement" % (time.monotonic() - sent))


def a_new_prefix_is_published_within_seconds_headless(binary):
    new_prefix(binary, ["--headless"])


def a_new_prefix_is_published_within_seconds_desktop(binary):
    new_prefix(binary, [])


def check_gives_one_line_per_family(binary):
    with Case(binary) as case:
        stable, _ = case.addresses_ready()
        case.run("Both", "--check")
        code = case.finish()
        out = case.program.output_text().decode("utf-8", "replace")
        expect(code == 0, "--check failed (%s):\n%s" % (code, out))
        for line in ("check page over IPv4: ok - ", "answered " + netlab.MACHINE_V4,
                     "check page over IPv6: ok - ", "answered " + stable):
            expect(line in out, "%r missing from:\n%s" % (line, out))


def a_temporary_address_when_asked_for(binary):
    with Case(binary) as case:
        _, temporary = case.addresses_ready()
        case.run("IPv6", "--once", extra_http=["Temporary IPv6=Vrai"])
        code = case.finish()
        expect(code == 0, "--once failed (%s):\n%s" % (code, case.stderr()))
        expect(case.lab.published("IP_Actu.php") == (temporary + CRLF).encode(),
               "IP_Actu.php holds %r, not the temporary %s"
               % (case.lab.published("IP_Actu.php"), temporary))


def one_family_failing_leaves_the_other_publishing(binary):
    with Case(binary) as case:
        case.addresses_ready()
        # The page can no longer be reached over IPv6.
        case.lab.run("ip", "addr", "del", netlab.ROUTER_V6 + "/64", "dev", case.lab.router,
                     ns=case.lab.router)
        case.run("Both", "--once")
        code = case.finish(bound=120)
        err = case.stderr()
        expect(code == 1, "--once ended with %s, not 1 (a check page failed):\n%s" % (code, err))
        expect(case.lab.published("IP_Actu.php") == (netlab.MACHINE_V4 + CRLF).encode(),
               "IPv4 was not published: %r\n%s" % (case.lab.published("IP_Actu.php"), err))
        expect(case.lab.published("IP_Actu6.php") is None, "IP_Actu6.php was published")
        expect("over IPv6: " in err, "the IPv6 failure gave no cause:\n" + err)


CASES = [both_families_publish_the_machines_addresses,
         a_new_prefix_is_published_within_seconds_headless,
         a_new_prefix_is_published_within_seconds_desktop,
         check_gives_one_line_per_family,
         a_temporary_address_when_asked_for,
         one_family_failing_leaves_the_other_publishing]


def main():
    return netlab.run_cases(CASES)


if __name__ == "__main__":
    sys.exit(main())
