#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""How soon the router's word on a new public address reaches the program, on
the real kernel.

In network namespaces (tests/fixtures/router_lab.py), the tests' own router
(tests/fixtures/fake_router.py) changes its address; the program's side
(router_probe listen, the listeners the program runs on its loop) hears a
NAT-PMP announcement or a UPnP-IGD event. Each round times the change to the
listener's callback, on the boot clock both namespaces share. Beside it:
what a check at the interval waits on average (half the interval) and the
listener's wake-ups at rest (context switches of the probe while nothing
happens). Needs root.

    router_change.py --probe build/tests/router_probe [--rounds 10] [--interval-minutes 5]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))

import router_lab  # noqa: E402
from router_lab import Lines  # noqa: E402

REST_SECONDS = 20


def switches(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def measure(probe, protocol, rounds):
    lab = router_lab.RouterLab()
    try:
        lab.up()
        router, said = lab.fake_router("--no-igd" if protocol == "NAT-PMP" else "--no-natpmp")
        flags = ["--no-gena"] if protocol == "NAT-PMP" else ["--no-natpmp"]
        proc = lab.spawn([probe, "listen", "--seconds", "600"] + flags, lab.machine,
                         stdin=router_lab.subprocess.PIPE, stdout=router_lab.subprocess.PIPE)
        heard = Lines(proc)
        if not heard.wait_for(lambda l: l.startswith("ready"), 10):
            raise RuntimeError("the listener did not start")
        if protocol == "UPnP-IGD" and not heard.wait_for(lambda l: l == "subscribed", 10):
            raise RuntimeError("no subscription")
        if protocol == "UPnP-IGD" and not said.wait_for(lambda l: l.startswith("notified"), 10):
            raise RuntimeError("no initial event")
        # At rest: nothing happens for REST_SECONDS.
        before = switches(proc.pid)
        time.sleep(REST_SECONDS)
        rest = (switches(proc.pid) - before) / REST_SECONDS
        delays = []
        for n in range(rounds):
            router.stdin.write(("set 203.0.113.%d\n" % (20 + n)).encode())
            router.stdin.flush()
            start = said.wait_for(lambda l: l.startswith("changing "), 10)
            change = heard.wait_for(lambda l: l.startswith("change "), 10)
            if not start or not change:
                raise RuntimeError("round %d: no change heard" % n)
            delays.append(int(change.split()[4]) - int(start.split()[1]))
            said.wait_for(lambda l: l == "done set", 10)
        return delays, rest
    finally:
        lab.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--interval-minutes", type=float, default=5)
    args = parser.parse_args()
    probe = os.path.abspath(args.probe)
    print("| source | median (ms) | max (ms) | wake-ups at rest (/s) |")
    print("|---|---|---|---|")
    for protocol in ("NAT-PMP", "UPnP-IGD"):
        delays, rest = measure(probe, protocol, args.rounds)
        kind = "announcement" if protocol == "NAT-PMP" else "event"
        print("| %s %s | %d | %d | %.2f |" % (protocol, kind, statistics.median(delays),
                                             max(delays), rest))
    print("| a check at the interval (%g min), on average | %d | %d | |"
          % (args.interval_minutes, args.interval_minutes * 30000, args.interval_minutes * 60000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
