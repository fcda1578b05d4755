#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How soon a new IPv6 prefix is published, on the real kernel.

In network namespaces (tests/fixtures/netlab.py: radvd, privacy addresses,
the dual-stack check page, the FTP server), the program runs --headless with
Address family=Both and an interval of an hour. Each round advertises a new
prefix and deprecates the old one, and times the advertisement to the
publication of the new stable address in IP_Actu6.php. Beside it: what a
check at the end of the interval would wait, and what a peer that polls on a
fixed period waits (a change falls anywhere in the period: half of it on
average, all of it at worst). Needs root.

    address_change.py --binary build/bin/quorvel [--rounds 5] [--poll-minutes 5]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "drills"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "netns"))

import netlab  # noqa: E402
from dual_stack import NO_BUS, settings  # noqa: E402
from harness import Program  # noqa: E402

INTERVAL_MINUTES = 60


def one_round(binary):
    lab = netlab.Lab()
    program = None
    try:
        lab.up()
        stable = netlab.wait_until(lambda: lab.stable("2001:db8:1:"), 60)
        program = Program(binary)
        program.write("quorvel.cfg", settings(lab, "Both", ttimer=str(INTERVAL_MINUTES)))
        program.start(args=["--headless"], wrapper=lab.wrapper(),
                      extra_env={"DBUS_SYSTEM_BUS_ADDRESS": NO_BUS})
        if not netlab.wait_until(lambda: lab.published("IP_Actu6.php") == (stable + "\r\n").encode(),
                                 60):
            raise RuntimeError("no first publication")
        lab.add_router_address("2001:db8:2::1/64")
        sent = time.monotonic()
        lab.advertise(["2001:db8:2::/64"], deprecated=["2001:db8:1::/64"])
        seen = netlab.wait_until(lambda: lab.stable("2001:db8:2:"), 60)
        usable_after = time.monotonic() - sent
        done = netlab.wait_until(
            lambda: lab.published("IP_Actu6.php") == (lab.stable("2001:db8:2:") + "\r\n").encode()
            if lab.stable("2001:db8:2:") else None, 120)
        if not (seen and done):
            raise RuntimeError("the new prefix was not published")
        return time.monotonic() - sent, usable_after
    finally:
        if program is not None:
            program.cleanup()
        lab.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--poll-minutes", type=float, default=5,
                        help="the fixed period of a polling peer (default 5 minutes)")
    args = parser.parse_args()
    times, usable = [], []
    for _ in range(args.rounds):
        published, ready = one_round(os.path.abspath(args.binary))
        times.append(published)
        usable.append(ready)
    median = statistics.median(times)
    interval = INTERVAL_MINUTES * 60
    poll = args.poll_minutes * 60
    print("| measurement | Quorvel | interval alone (%d min) | polling every %g min |"
          % (INTERVAL_MINUTES, args.poll_minutes))
    print("|---|---|---|---|")
    print("| new prefix: advertisement to publication, median of %d | %.1f s | %.0f s "
          "(x%.0f) | %.0f s (x%.0f) |" % (args.rounds, median, interval / 2,
                                          interval / 2 / median, poll / 2, poll / 2 / median))
    print("| the same, worst | %.1f s | %.0f s | %.0f s |" % (max(times), interval, poll))
    print("| of which the kernel's address detection (new address usable), median | %.1f s | "
          "| |" % statistics.median(usable))
    return 0


if __name__ == "__main__":
    sys.exit(main())
