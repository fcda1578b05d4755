#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-program cases: the real executable never freezes and heals by itself.

Each case runs the built program in a program directory of its own against
loopback servers, with Qt's offscreen platform and, where the case needs one,
a private system bus with stand-ins for logind and NetworkManager
(tests/fixtures/system_services.py), given through DBUS_SYSTEM_BUS_ADDRESS.
Every wait is bounded; the bounds are generous (the targets are in bench/).

    never_frozen.py --binary build/bin/quorvel [--only CASE] [--list]
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "drills"))

from harness import (FAKETIME_LIB, CheckPage, Failure, FtpServer, Program, config_text,  # noqa: E402
                     expect, have_faketime, wait_until)

STAND_IN = os.path.join(HERE, "..", "fixtures", "system_services.py")
# Far more than the program needs (it ends within a second); a slow machine
# must not make the case fail.
EXIT_BOUND = 5.0
# A check follows a system event within ten seconds.
EVENT_BOUND = 15.0
NO_BUS = "unix:path=/nonexistent/quorvel-no-bus"


class StandInBus:
    """A private bus with the two stand-in services, driven by commands."""

    def __init__(self, directory, services=True):
        self.address_file = os.path.join(directory, "bus-address")
        args = ["/usr/bin/python3", STAND_IN, "--exit-on-stdin-eof",
                "--address-file", self.address_file]
        if not services:
            args.append("--no-services")
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        expect(line.strip().isdigit(), "the bus stand-in did not start")
        with open(self.address_file) as f:
            self.address = f.read().strip()
        self.control = socket.create_connection(("127.0.0.1", int(line)), timeout=10)
        self.stream = self.control.makefile("rwb")

    def send(self, command):
        self.stream.write((command + "\n").encode())
        self.stream.flush()
        answer = self.stream.readline().decode().strip()
        expect(answer == "ok", "the bus stand-in refused %s: %s" % (command, answer))

    def close(self):
        self.control.close()
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class SilentBus:
    """A unix socket where a bus should be that takes every connection and
    never speaks; with after_auth it accepts the authentication first and then
    falls silent."""

    def __init__(self, directory, after_auth=False):
        self.path = os.path.join(directory, "silent-bus")
        self.address = "unix:path=" + self.path
        self.after_auth = after_auth
        self.held = []
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        self.sock.listen(16)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            if self.after_auth:
                threading.Thread(target=self._authenticate, args=(conn,), daemon=True).start()

    @staticmethod
    def _authenticate(conn):
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n" not in data:
                chunk = conn.recv(256)
                if not chunk:
                    return
                data += chunk
            conn.sendall(b"OK 0123456789abcdef0123456789abcdef\r\n")
        except OSError:
            pass

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def stuck_bus(kind, directory):
    """(address, the object to close) of a bus that never answers."""
    if kind == "stopped dbus-daemon":
        bus = StandInBus(directory)
        bus.send("stop-bus")
        return bus.address, bus
    silent = SilentBus(directory, after_auth=kind == "silent after authentication")
    return silent.address, silent


def fast_clock():
    """With faketime the one-minute interval passes in a second."""
    return {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "+0 x60",
            "FAKETIME_NO_CACHE": "1"} if have_faketime() else {}


class Case:
    """One program, its check page, its FTP server; everything closed at the end."""

    def __init__(self, binary, mode="ok", ftp_mode="ok", ttimer="60"):
        self.page = CheckPage(mode=mode)
        self.ftp = FtpServer("webuser", "s3cret-pw", mode=ftp_mode)
        self.program = Program(binary)
        self.program.write("quorvel.cfg", config_text(self.page.url, self.ftp.host, "webuser",
                                                      "s3cret-pw", ttimer=ttimer))
        self.bus = None

    def start(self, bus_address=NO_BUS, extra_env=None, args=()):
        env = {"DBUS_SYSTEM_BUS_ADDRESS": bus_address}
        env.update(extra_env or {})
        self.program.start(extra_env=env, args=args)

    def start_on_stand_in_bus(self, no_first_check="no first check"):
        """Starts on a system bus of its own; the first check must come."""
        self.bus = StandInBus(self.program.parent)
        self.start(self.bus.address)
        expect(self.wait_requests(1, 10), no_first_check)

    def wait_requests(self, n, timeout):
        return wait_until(lambda: self.page.count() >= n, timeout)

    def stderr(self):
        return self.program.output_text().decode("utf-8", "replace")

    def stop_timed(self, sig=signal.SIGTERM):
        """Sends sig; (seconds to the end, exit status)."""
        sent = time.monotonic()
        self.program.signal(sig)
        code = self.program._reap(30)
        took = time.monotonic() - sent
        if code is None:
            self.program.kill()
        return took, code

    def close(self):
        self.program.cleanup()
        self.page.close()
        self.ftp.close()
        if self.bus:
            self.bus.close()


# ---------------------------------------------------------------------------
# The cases


def case_signals_during_a_hanging_check(binary):
    """SIGTERM, SIGINT, SIGHUP while the check page hangs: the program ends at
    once with status 0, writes the settings and logs nothing for the aborted fetch."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        case = Case(binary, mode="hang")
        try:
            case.start()
            expect(case.wait_requests(1, 10), "the check never reached the page")
            time.sleep(0.3)
            expect(case.program.alive(), "the program ended by itself")
            # A save that changes something replaces the file (a new one renamed
            # over it): an edge edited in the file meanwhile is written back.
            with open(case.program.cfg, "rb") as f:
                text = f.read()
            with open(case.program.cfg, "wb") as f:
                f.write(text.replace(b"PositionV=0\r\n", b"PositionV=7\r\n"))
            before = os.stat(case.program.cfg).st_ino
            took, code = case.stop_timed(sig)
            name = signal.Signals(sig).name
            expect(code == 0, "%s: exit status %r" % (name, code))
            expect(took < EXIT_BOUND, "%s: %.1f s to end during a hanging check" % (name, took))
            with open(case.program.cfg, "rb") as f:
                saved = f.read()
            expect(os.stat(case.program.cfg).st_ino != before and b"PositionV=0\r\n" in saved,
                   "%s: the settings were not written" % name)
            expect(case.program.log_entries() == [], "%s: the aborted fetch logged %r"
                   % (name, case.program.log_entries()))
        finally:
            case.close()


def case_sigterm_during_a_hanging_upload(binary):
    """A new address whose upload hangs on a silent FTP server: SIGTERM ends it at once."""
    case = Case(binary, ftp_mode="silent")
    try:
        case.start()
        expect(case.wait_requests(1, 10), "the check never reached the page")
        expect(wait_until(lambda: case.program.read("IP_Actu.php"), 10),
               "the address file was never written")
        time.sleep(0.5)  # the upload waits for the silent server's greeting
        took, code = case.stop_timed()
        expect(code == 0, "exit status %r" % code)
        expect(took < EXIT_BOUND, "%.1f s to end during a hanging upload" % took)
        expect("Transfert OK" not in case.program.log_entries(), "an aborted upload succeeded")
    finally:
        case.close()


def case_a_wake_brings_a_check(binary):
    """PrepareForSleep(false) on the system bus: a check within ten seconds."""
    case = Case(binary)
    try:
        case.start_on_stand_in_bus()
        time.sleep(1)
        sent = time.monotonic()
        case.bus.send("resume")
        expect(case.wait_requests(2, EVENT_BOUND), "no check after the wake")
        print("  check %.1f s after the wake" % (time.monotonic() - sent))
        expect("system bus" not in case.stderr(), "a note although the bus is there: %s"
               % case.stderr())
    finally:
        case.close()


def case_a_wake_during_a_hanging_check_starts_no_second_one(binary):
    """A wake while the check page hangs: no second check inside the first, and
    SIGTERM still ends the program at once."""
    case = Case(binary, mode="hang")
    try:
        case.start_on_stand_in_bus("the check never reached the page")
        case.bus.send("resume")
        case.bus.send("network 20")
        case.bus.send("network 70")
        time.sleep(12)  # longer than any burst's wait, shorter than the 30-s stall bound
        expect(case.page.count() == 1, "%d checks inside the hanging one"
               % (case.page.count() - 1))
        took, code = case.stop_timed()
        expect(code == 0 and took < EXIT_BOUND, "exit %r after %.1f s" % (code, took))
    finally:
        case.close()


def case_a_flood_of_network_changes_brings_one_check(binary):
    """1000 StateChanged signals (the network going and coming back): one check,
    and the program stays responsive (SIGTERM still ends it at once)."""
    case = Case(binary)
    try:
        case.start_on_stand_in_bus()
        time.sleep(1)
        case.bus.send("flood 1000")
        case.bus.send("malformed")
        expect(case.wait_requests(2, EVENT_BOUND), "no check after the network came back")
        time.sleep(12)  # longer than any burst's wait
        expect(case.page.count() == 2, "%d checks for one burst" % (case.page.count() - 1))
        took, code = case.stop_timed()
        expect(code == 0 and took < EXIT_BOUND, "exit %r after %.1f s" % (code, took))
    finally:
        case.close()


def case_without_a_bus_it_works_and_says_so_once(binary):
    """No system bus: checks as usual, one note on standard error."""
    case = Case(binary)
    try:
        case.start(NO_BUS)
        expect(case.wait_requests(1, 10), "no first check")
        expect(wait_until(lambda: case.program.log_entries(), 10), "no log entry")
        took, code = case.stop_timed()
        expect(code == 0, "exit status %r" % code)
        notes = case.stderr().count("no system bus")
        expect(notes == 1, "the note came %d times: %s" % (notes, case.stderr()))
    finally:
        case.close()


def case_a_bus_that_goes_away(binary):
    """The bus disappears mid-run: one note, and the program goes on checking."""
    case = Case(binary, ttimer="1")
    try:
        case.bus = StandInBus(case.program.parent)
        speed = have_faketime()
        # With faketime the one-minute interval passes in a second.
        env = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "+0 x60",
               "FAKETIME_NO_CACHE": "1"} if speed else None
        case.start(case.bus.address, env)
        expect(case.wait_requests(1, 10), "no first check")
        case.bus.send("kill-bus")
        expect(wait_until(lambda: "went away" in case.stderr(), 10), "no note of the lost bus")
        if speed:
            expect(case.wait_requests(3, 20), "no periodic check after the bus went away")
        took, code = case.stop_timed()
        expect(code == 0, "exit status %r" % code)
        expect(case.stderr().count("went away") == 1, "the note came more than once")
    finally:
        case.close()


def case_a_clock_jump_as_after_sleep_brings_the_due_check(binary):
    """libfaketime moves the process's clocks two hours on, as a sleep would:
    the check that fell due meanwhile runs at once."""
    if not have_faketime():
        print("  skipped: libfaketime is not installed")
        return
    case = Case(binary)
    try:
        stamp = os.path.join(case.program.parent, "faketime")
        with open(stamp, "w") as f:
            f.write("+0\n")
        case.start(NO_BUS, {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME_TIMESTAMP_FILE": stamp,
                            "FAKETIME_NO_CACHE": "1"})
        expect(case.wait_requests(1, 10), "no first check")
        time.sleep(3)
        expect(case.page.count() == 1, "a check before the interval")
        with open(stamp + ".new", "w") as f:
            f.write("+2h\n")
        os.replace(stamp + ".new", stamp)
        expect(case.wait_requests(2, 10), "no check after the clock jumped past the interval")
        took, code = case.stop_timed()
        expect(code == 0, "exit status %r" % code)
    finally:
        case.close()


def case_a_stuck_system_bus_holds_up_nothing(binary):
    """A system bus that never answers (a dbus-daemon under SIGSTOP, a socket
    that takes the connection and never speaks): the desktop and the service
    check at once and on the interval, say so once, and SIGTERM ends them."""
    for mode in ((), ("--headless",)):
        for kind in ("stopped dbus-daemon", "silent socket"):
            label = "%s, %s" % (mode[0] if mode else "desktop", kind)
            case = Case(binary, ttimer="1")
            stuck = None
            try:
                address, stuck = stuck_bus(kind, case.program.parent)
                case.start(address, fast_clock(), args=mode)
                expect(case.wait_requests(1, 10), "%s: no first check" % label)
                expect(wait_until(lambda: "system bus does not answer" in case.stderr(), 10),
                       "%s: nothing said of the bus: %s" % (label, case.stderr()))
                if have_faketime():
                    expect(case.wait_requests(3, 20), "%s: no check on the interval" % label)
                took, code = case.stop_timed()
                print("  %s: SIGTERM to exit %.2f s, %d checks" % (label, took, case.page.count()))
                expect(code == 0, "%s: exit status %r" % (label, code))
                expect(took < EXIT_BOUND, "%s: %.1f s to end" % (label, took))
                said = case.stderr().count("system bus does not answer")
                expect(said == 1, "%s: the note came %d times" % (label, said))
            finally:
                case.close()
                if stuck:
                    stuck.close()


def case_a_stop_while_the_system_bus_joins_ends_at_once(binary):
    """SIGTERM while a system bus that never answers is still being joined
    (before the 3 s after which it is given up): the first check has come
    already, and the desktop and the service end at once."""
    for mode in ((), ("--headless",)):
        for kind in ("stopped dbus-daemon", "silent socket", "silent after authentication"):
            label = "%s, %s" % (mode[0] if mode else "desktop", kind)
            case = Case(binary)
            stuck = None
            try:
                address, stuck = stuck_bus(kind, case.program.parent)
                case.start(address, args=mode)
                expect(case.wait_requests(1, 10), "%s: no first check" % label)
                joining = "system bus does not answer" not in case.stderr()
                took, code = case.stop_timed()
                print("  %s: SIGTERM to exit %.2f s%s" % (
                    label, took, " (still joining)" if joining else ""))
                expect(code == 0, "%s: exit status %r" % (label, code))
                expect(took < EXIT_BOUND, "%s: %.1f s to end" % (label, took))
            finally:
                case.close()
                if stuck:
                    stuck.close()


def case_a_stuck_session_bus_never_freezes_the_desktop(binary):
    """The first publication's notification on a session bus that never
    answers (silent, silent after authentication, a stopped dbus-daemon): the
    window's loop stays live (SIGTERM right then ends the program), the
    notification falls back to the tray and standard error says so once."""
    for kind in ("silent socket", "silent after authentication", "stopped dbus-daemon"):
        for stop_while_joining in (True, False):
            case = Case(binary)
            stuck = None
            try:
                address, stuck = stuck_bus(kind, case.program.parent)
                case.start(NO_BUS, {"DBUS_SESSION_BUS_ADDRESS": address})
                # A publication or a failed one: either is told (several FTP
                # servers in one process do not all serve).
                expect(wait_until(lambda: {"Transfert OK", "Erreur transfert !"}
                                  & set(case.program.log_entries()), 15),
                       "%s: no upload" % kind)
                if stop_while_joining:
                    time.sleep(0.5)  # the notification waits for the bus now
                else:
                    expect(wait_until(lambda: "no session bus answers" in case.stderr(), 10),
                           "%s: nothing said of the session bus: %s" % (kind, case.stderr()))
                took, code = case.stop_timed()
                print("  %s, stopped %s: SIGTERM to exit %.2f s" % (
                    kind, "while joining" if stop_while_joining else "after the fallback", took))
                expect(code == 0, "%s: exit status %r" % (kind, code))
                expect(took < EXIT_BOUND, "%s: %.1f s to end" % (kind, took))
                expect(case.stderr().count("no session bus answers") <= 1,
                       "%s: the note came more than once" % kind)
            finally:
                case.close()
                if stuck:
                    stuck.close()


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--only")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    chosen = [args.only] if args.only else list(CASES)
    failed = 0
    for name in chosen:
        try:
            CASES[name](os.path.abspath(args.binary))
            print("ok   %s" % name)
        except Failure as failure:
            failed += 1
            print("FAIL %s: %s" % (name, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
