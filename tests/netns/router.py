#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The router's address and its announcements on the real kernel: the
program's side (router_probe) in a namespace of its own behind a router
namespace at 192.0.2.1, where runs Debian's miniupnpd or the tests' own
NAT-PMP and UPnP-IGD responder (tests/fixtures/fake_router.py), also as a
stranger at 192.0.2.3 and as a hostile router. Every wait is bounded.

Needs root: where network namespaces cannot be made, every case FAILS and
says why; none is skipped.

    router.py --probe build/tests/router_probe [--only CASE] [--list]
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))

import netlab  # noqa: E402
import router_lab  # noqa: E402
from router_lab import GATEWAY, STRANGER, Lines  # noqa: E402

NOT_PUBLIC = ("router: the router's own address is not public: another router or the "
              "provider's NAT is in between; use the check page")
# An announcement or an event reaches the program within this (the promise is 3 s).
CHANGE_BOUND = 3.0


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


class Case:
    def __init__(self, probe):
        self.probe = probe
        self.lab = router_lab.RouterLab()

    def __enter__(self):
        try:
            self.lab.up()
        except BaseException:
            self.lab.close()
            raise
        return self

    def __exit__(self, *exc):
        self.lab.close()

    def ask(self, *options, timeout=20):
        done = subprocess.run(["ip", "netns", "exec", self.lab.machine, self.probe, "ask"] +
                              list(options), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)
        lines = done.stdout.decode(errors="replace").splitlines()
        expect(len(lines) == 2 and lines[1].startswith("elapsed "),
               "router_probe ask said %r (stderr %r)" % (lines, done.stderr[-500:]))
        return lines[0], int(lines[1].split()[1]), done.returncode

    def listen(self, *options):
        proc = self.lab.spawn([self.probe, "listen", "--seconds", "100"] + list(options),
                              self.lab.machine, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        lines = Lines(proc)
        expect(lines.wait_for(lambda line: line.startswith("ready"), 10),
               "the listener did not start: %r" % lines.seen)
        return lines


def tell(router, command):
    proc, lines = router
    proc.stdin.write((command + "\n").encode())
    proc.stdin.flush()
    expect(lines.wait_for(lambda line: line == "done " + command.split()[0], 10),
           "the test router did not do %r: %r" % (command, lines.seen))


def changes(lines):
    return [line for line in lines if line.startswith("change ")]


# -- the query ------------------------------------------------------------------

def natpmp_says_the_address(case):
    case.lab.fake_router("--address", "203.0.113.9")
    verdict, elapsed, status = case.ask()
    expect(verdict == "router: NAT-PMP at 192.0.2.1 says 203.0.113.9", verdict)
    expect(status == 0 and elapsed < 3000, "status %d after %d ms" % (status, elapsed))


def upnp_says_the_address(case):
    case.lab.fake_router("--address", "203.0.113.9", "--no-natpmp")
    verdict, elapsed, status = case.ask()
    expect(verdict == "router: UPnP-IGD at 192.0.2.1 says 203.0.113.9", verdict)
    expect(status == 0 and elapsed < 3000, "status %d after %d ms" % (status, elapsed))


def miniupnpd_says_not_public(case):
    # Its WAN side holds a documentation address, which it treats as reserved.
    case.lab.miniupnpd()
    for only in ((), ("--no-upnp",), ("--no-natpmp",)):
        verdict, elapsed, status = case.ask(*only)
        print("miniupnpd %s: %s (%d ms)" % (" ".join(only), verdict, elapsed))
        expect(verdict.startswith(NOT_PUBLIC), verdict)
        expect(status == 1 and elapsed < 6000, "status %d after %d ms" % (status, elapsed))


def a_private_router_address_is_not_published(case):
    router = case.lab.fake_router("--address", "100.64.1.2")
    verdict, _, status = case.ask()
    expect(verdict == NOT_PUBLIC + " (NAT-PMP at 192.0.2.1 says 100.64.1.2)", verdict)
    expect(status == 1, "status %d" % status)
    router[0].kill()
    router[0].wait(10)
    case.lab.fake_router("--address", "192.168.1.5", "--no-natpmp")
    verdict, _, status = case.ask()
    expect(verdict == NOT_PUBLIC + " (UPnP-IGD at 192.0.2.1 says 192.168.1.5)", verdict)
    expect(status == 1, "status %d" % status)


def a_stranger_is_not_believed(case):
    # Only a host beside the gateway answers, with its own address.
    stranger = case.lab.fake_router("--bind", STRANGER, "--address", "203.0.113.66")
    verdict, elapsed, status = case.ask()
    expect(status == 1 and "203.0.113.66" not in verdict.split("(")[0], verdict)
    expect("192.0.2.3, not the gateway" in verdict, verdict)
    stranger[0].kill()
    stranger[0].wait(10)
    # The gateway answers SSDP but points elsewhere, then its description does.
    for option in ("--location-host", "--control-host"):
        router = case.lab.fake_router("--no-natpmp", option, STRANGER)
        verdict, _, status = case.ask()
        expect(status == 1 and ("not on the gateway" in verdict or "not the gateway" in verdict),
               "%s: %s" % (option, verdict))
        router[0].kill()
        router[0].wait(10)


def a_hostile_soap_answer_is_bounded(case):
    for mode, said, at_most in (("huge", "longer than 64 KiB", 3500),
                                ("malformed", "carries no address", 3500),
                                ("hang", "did not answer in time", 4000)):
        router = case.lab.fake_router("--no-natpmp", "--soap", mode)
        verdict, elapsed, status = case.ask()
        expect(status == 1 and said in verdict, "%s: %s" % (mode, verdict))
        expect(elapsed < at_most, "%s: %d ms" % (mode, elapsed))
        router[0].kill()
        router[0].wait(10)


def a_silent_router_is_bounded_and_abortable(case):
    # The gateway's link address leads nowhere: no answer, no refusal.
    case.lab.run("ip", "neigh", "replace", GATEWAY, "lladdr", "02:00:00:00:00:99", "nud",
                 "permanent", "dev", case.lab.machine, ns=case.lab.machine)
    verdict, elapsed, status = case.ask()
    expect(status == 1 and "did not say its address" in verdict, verdict)
    expect(elapsed < 7000, "a silent router held the query %d ms" % elapsed)
    verdict, elapsed, status = case.ask("--abort-after-ms", "300")
    expect(status == 1 and elapsed < 600, "an abort ended it after %d ms: %s" % (elapsed, verdict))


# -- NAT-PMP's announcements --------------------------------------------------

def a_natpmp_announcement_brings_a_change(case):
    router = case.lab.fake_router("--no-igd")
    probe = case.listen("--no-gena")
    tell(router, "set 203.0.113.10")  # announced twice, as routers repeat it
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[1:4] == ["NAT-PMP", GATEWAY, "203.0.113.10"], repr(line))
    expect(not changes(probe.drain(1.0)), "the repeated announcement counted twice")
    tell(router, "set 203.0.113.10")
    expect(not changes(probe.drain(1.0)), "the same address counted as a change")


def forged_announcements_are_ignored(case):
    router = case.lab.fake_router("--no-igd")
    probe = case.listen("--no-gena")
    tell(router, "announce 203.0.113.66 %s" % STRANGER)  # not the gateway
    tell(router, "announce 203.0.113.67 %s 5999" % GATEWAY)  # not its NAT-PMP port
    for raw in ("008000000000000bcb0071",  # cut short
                "008000000000000bcb00714400",  # too long
                "018000000000000bcb007144",  # another version
                "000000000000000bcb007144",  # not a response
                "008000030000000bcb007144"):  # a failure
        tell(router, "raw " + raw)
    tell(router, "announce 203.0.113.77")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.77", "%r after %r" % (line, probe.seen))


# -- UPnP-IGD's events ------------------------------------------------------------

def subscribed(router, probe, bound=6.0):
    expect(probe.wait_for(lambda line: line == "subscribed", bound),
           "no subscription: probe %r, router %r" % (probe.seen, router[1].seen))


def a_gena_event_brings_a_change(case):
    router = case.lab.fake_router("--no-natpmp")
    probe = case.listen("--no-natpmp")
    subscribed(router, probe)
    expect(router[1].wait_for(lambda line: line.startswith("notified"), 5),
           "no initial event")
    expect(not changes(probe.drain(0.3)), "the initial event counted as a change")
    tell(router, "set 203.0.113.10")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[1:4] == ["UPnP-IGD", GATEWAY, "203.0.113.10"], repr(line))


def a_notify_from_a_stranger_is_refused(case):
    router = case.lab.fake_router("--no-natpmp")
    probe = case.listen("--no-natpmp")
    subscribed(router, probe)
    tell(router, "notify-from %s 203.0.113.66" % STRANGER)
    expect(not changes(probe.drain(1.0)), "a stranger's event counted")
    tell(router, "set 203.0.113.11")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.11", repr(line))


def a_hostile_notify_is_cut_off(case):
    router = case.lab.fake_router("--no-natpmp")
    probe = case.listen("--no-natpmp")
    subscribed(router, probe)
    # A connection that never ends holds up no other event, and is cut
    # when its time is up (2 s).
    tell(router, "hostile-notify hang")
    tell(router, "set 203.0.113.14")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.14", "%r %r %r" % (line, probe.seen, router[1].seen))
    cut = router[1].wait_for(lambda line: line.startswith("cut "), 5.0)
    expect(cut and 1500 <= int(cut.split()[1]) <= 3500, "the endless NOTIFY: %r" % cut)
    # One without end in size is cut at its bound, long before 64 MiB.
    tell(router, "hostile-notify huge")
    cut = router[1].wait_for(lambda line: line.startswith("cut "), 5.0)
    expect(cut and int(cut.split()[2]) < 8 * 1024 * 1024, "the huge NOTIFY: %r" % cut)
    tell(router, "set 203.0.113.15")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.15", "%r %r %r" % (line, probe.seen, router[1].seen))


def the_subscription_is_renewed_before_it_lapses(case):
    router = case.lab.fake_router("--no-natpmp", "--sub-timeout", "3")
    probe = case.listen("--no-natpmp", "--subscription-seconds", "3")
    subscribed(router, probe)
    for n in range(2):
        expect(router[1].wait_for(lambda line: line.startswith("subscribe renew"), 3.0),
               "renewal %d did not come before the lapse: %r" % (n + 1, router[1].seen))
    tell(router, "set 203.0.113.12")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.12", repr(line))


def a_refused_subscription_is_retried(case):
    router = case.lab.fake_router("--no-natpmp", "--refuse-subscribe", "2")
    probe = case.listen("--no-natpmp", "--first-retry-ms", "200")
    subscribed(router, probe, bound=8.0)
    router[0].kill()
    router[0].wait(10)
    # A router that forgets every subscription: each renewal is refused and
    # a new subscription made at once.
    router = case.lab.fake_router("--no-natpmp", "--sub-timeout", "2", "--refuse-renewal")
    probe = case.listen("--no-natpmp", "--subscription-seconds", "2")
    subscribed(router, probe)
    expect(router[1].wait_for(lambda line: line.startswith("refused renewal"), 3.0),
           "no renewal: %r" % router[1].seen)
    expect(router[1].wait_for(lambda line: line.startswith("subscribe new"), 3.0),
           "no new subscription after the refusal: %r" % router[1].seen)
    tell(router, "set 203.0.113.13")
    line = probe.wait_for(lambda line: line.startswith("change "), CHANGE_BOUND)
    expect(line and line.split()[3] == "203.0.113.13", repr(line))


CASES = [natpmp_says_the_address, upnp_says_the_address, miniupnpd_says_not_public,
         a_private_router_address_is_not_published, a_stranger_is_not_believed,
         a_hostile_soap_answer_is_bounded, a_silent_router_is_bounded_and_abortable,
         a_natpmp_announcement_brings_a_change, forged_announcements_are_ignored,
         a_gena_event_brings_a_change, a_notify_from_a_stranger_is_refused,
         a_hostile_notify_is_cut_off,
         the_subscription_is_renewed_before_it_lapses, a_refused_subscription_is_retried]


def main():
    def run(case_fn, probe):
        with Case(probe) as case:
            case_fn(case)
    return netlab.run_cases(CASES, "--probe", run)


if __name__ == "__main__":
    sys.exit(main())
