# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-program benchmarks of quorvel on loopback; prints one Markdown table.

Run through bench/run.sh, which builds and installs what is missing. Every
comparison is measured in the same run, the sides taking turns (their order
rotates from round to round); a difference is the median of the rounds'
differences (paired), a figure alone the median of the rounds.

The floors (bench/floor/) do the job the plainest way, with nothing of their
own: the tray-only Qt program ("tray floor": one tray icon, no window, the
fetch and the FTP upload with libcurl, then it waits), for the desktop, and
the same job in plain C++ with libcurl ("libcurl floor"), for --headless and
--once. Each writes "ready" once its event loop runs (the libcurl floor: once
libcurl is initialised), then does the job; its publication is timed as the
program's, at the FTP server.

The desktop program and the tray floor run on a private X server (Xvfb) with
a real system tray (trayer): both then build their tray icon as on a desktop.
Without Xvfb or trayer both run on the offscreen platform, and the table says so.
"""

import argparse
import datetime
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "drills"))

DESKTOP_SESSION = os.path.join(HERE, "..", "tests", "platform", "desktop_session.py")

import harness  # noqa: E402
from harness import CheckPage, FtpServer, Program, config_text, wait_until  # noqa: E402

LOGIN = "bench"
PASSWORD = "bench-Pw-4471"
# Whatever stood under the temporary name deleted, stored under it, made
# readable, renamed over the published file.
MINIMUM_FTP = ["USER", "PASS", "CWD", "DELE", "TYPE", "PORT/EPRT", "STOR", "SITE", "RNFR", "RNTO",
               "QUIT"]
FLOORS = {"tray": "quorvel_floor_tray", "curl": "quorvel_floor_curl"}
FLOOR_NAMES = {"tray": "tray floor", "curl": "libcurl floor"}
# The floor each mode is measured beside.
FLOOR_OF = {"gui": "tray", "headless": "curl", "once": "curl"}
MODE_NAMES = {"gui": "desktop, console hidden", "headless": "--headless", "once": "--once"}
# What the modes without a window may use beyond the libcurl floor, and the
# desktop beyond the tray floor.
MODE_MEMORY_ALLOWANCE_KB = {"headless": 2048, "once": 1536}
DESKTOP_MEMORY_RATIO = 1.05
# The desktop's launch to publication beside --headless's (the same check and
# upload; the desktop loads its module and Qt meanwhile).
DESKTOP_LAUNCH_RATIO = 1.2
# Growth of VmRSS from the 10th to the 100th check that still counts as flat.
FLAT_KB = 256
# Wake-ups at rest, checking on.
REST_WAKEUPS_PER_S = 0.1

rows = []
notes = []


def row(item, what, ours, other, ratio, target, met):
    rows.append((item, what, ours, other, ratio, target, met))


def median(values):
    return statistics.median(values) if values else float("nan")


def paired(ours, theirs):
    """The median of the rounds' differences, over the rounds both sides have."""
    return median([a - b for a, b in zip(ours, theirs) if a is not None and b is not None])


def present(values):
    return [v for v in values if v is not None]


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def met(ok):
    return "yes" if ok else "NO"


def address(n):
    return "198.51.100.%d" % (n % 250 + 1)


def in_turns(sides, rounds):
    """(round, side) pairs: every side once per round, the order rotating."""
    for r in range(rounds):
        k = r % len(sides)
        for side in sides[k:] + sides[:k]:
            yield r, side


def reap(pid, timeout):
    """wait4 with a bound: (exit code, rusage), or (None, None) when still running."""
    deadline = time.monotonic() + timeout
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status), usage
        if time.monotonic() >= deadline:
            return None, None
        time.sleep(0.002)


def mapped_objects(pid):
    """The shared objects a process has mapped, by path."""
    found = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 6 and ".so" in parts[5]:
                found.add(parts[5])
    return found


def resident_by_object(pid):
    """kB resident per mapped file (by name; anonymous memory as "[anon]",
    the heap as "[heap]"), from /proc/PID/smaps."""
    total = {}
    current = None
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if fields and "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                    current = os.path.basename(fields[5]) if len(fields) >= 6 else "[anon]"
                elif fields and fields[0] == "Rss:":
                    total[current] = total.get(current, 0) + int(fields[1])
    except OSError:
        pass
    return total


def beyond_floor(ours, floor, most=6):
    """The objects whose resident pages exceed the floor's most, as text."""
    extra = sorted(((kb - floor.get(name, 0), name) for name, kb in ours.items()),
                   reverse=True)
    return ", ".join("%s %+d kB" % (name, kb) for kb, name in extra[:most] if kb > 0)


def thread_wakeups(pid):
    """{thread id: (name, voluntary switches)} of a process's threads."""
    found = {}
    base = "/proc/%d/task" % pid
    try:
        tasks = os.listdir(base)
    except OSError:
        return found
    for task in tasks:
        try:
            with open(os.path.join(base, task, "status")) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            found[task] = (fields["Name"].strip(), int(fields["voluntary_ctxt_switches"]))
        except (OSError, KeyError, ValueError):
            pass
    return found


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def status_kb(pid, key):
    """A kB figure of /proc/PID/status, or None when the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class GnuTime:
    """GNU time around a command: its peak resident size over its whole life,
    exit included. (The ru_maxrss this script would see of its own child counts
    the forked Python's pages too; time's child is forked from time.)"""

    def __init__(self, path):
        self.path = path

    def wrapper(self):
        return ("/usr/bin/time", "-f", "%M", "-o", self.path)

    def peak(self):
        try:
            with open(self.path) as f:
                return int(f.read().split()[-1])
        except (OSError, ValueError, IndexError):
            return None


class Display:
    """A throwaway desktop (tests/platform/desktop_session.py: Xvfb, a private
    session bus, dunst for the notifications) with a system tray (trayer),
    or nothing when Xvfb or trayer is missing; env() is what a desktop side
    runs with."""

    def __init__(self, work, wanted=True):
        self.procs = []
        self.display = self.bus = None
        if not (wanted and shutil.which("Xvfb") and shutil.which("trayer")
                and shutil.which("dunst")):
            return
        d = tempfile.mkdtemp(dir=work)
        session = subprocess.Popen(["/usr/bin/python3", DESKTOP_SESSION, "--dir", d, "--dunst"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.procs.append(session)
        ready, _, _ = select.select([session.stdout], [], [], 30)
        if not ready or session.stdout.readline().strip() != b"1":
            self.close()
            return
        with open(os.path.join(d, "display")) as f:
            display = f.read().strip()
        with open(os.path.join(d, "bus_address")) as f:
            self.bus = f.read().strip()
        env = dict(os.environ, DISPLAY=display)
        self.procs.append(subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "24", "--SetDockType", "true"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The tray's window is there once trayer owns the tray selection.
        if wait_until(lambda: '"panel"' in subprocess.run(
                ["xwininfo", "-root", "-children"], env=env, capture_output=True,
                text=True).stdout, 10, 0.05):
            self.display = display
        else:
            self.close()

    def env(self):
        if self.display is None:
            return {"QT_QPA_PLATFORM": "offscreen"}
        return {"QT_QPA_PLATFORM": "xcb", "DISPLAY": self.display,
                "DBUS_SESSION_BUS_ADDRESS": self.bus}

    def what(self):
        return ("Xvfb %s with trayer, a session bus and dunst" % self.display if self.display
                else "offscreen (no Xvfb, trayer or dunst: no tray icon on either side)")

    def close(self):
        for p in reversed(self.procs):
            if p.stdin:
                p.stdin.close()  # desktop_session ends its children at end of file
            else:
                p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(10)
            if p.stdout:
                p.stdout.close()
        self.procs = []


class NotifyAnswers:
    """dbus-monitor on the desktop's session bus: how long the notification
    service took to answer each Notify call (by the real clock)."""

    def __init__(self, bus):
        self.out = tempfile.TemporaryFile(mode="w+")
        self.proc = None
        if bus and shutil.which("dbus-monitor"):
            # Line-buffered: what it holds unwritten is lost when it is stopped.
            line = ["stdbuf", "-oL"] if shutil.which("stdbuf") else []
            self.proc = subprocess.Popen(line + ["dbus-monitor", "--address", bus],
                                         stdout=self.out, stderr=subprocess.DEVNULL)

    def late(self, wait):
        """(answered after wait seconds or never, Notify calls sent)."""
        if self.proc is None:
            return 0, 0
        time.sleep(0.2)
        self.out.seek(0)
        calls, delays = {}, []
        call_re = re.compile(r"method call time=(\S+) sender=(\S+) .*serial=(\d+) .*member=Notify$")
        answer_re = re.compile(r"(?:method return|error) time=(\S+) .*destination=(\S+) "
                               r".*reply_serial=(\d+)")
        for line in self.out:
            m = call_re.match(line.strip())
            if m:
                calls[(m.group(2), m.group(3))] = float(m.group(1))
                continue
            m = answer_re.match(line.strip())
            if m and (m.group(2), m.group(3)) in calls:
                delays.append(float(m.group(1)) - calls.pop((m.group(2), m.group(3))))
        return len(calls) + sum(1 for d in delays if d > wait), len(calls) + len(delays)

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            self.proc.wait(10)
            self.proc = None
        self.out.close()


class Floor:
    """One floor program, started and running until its "ready" line (or dead);
    it then does the job, and prints "published" (or "failed")."""

    # The same /proc readings as the program's.
    status = Program.status
    live_cpu = Program.live_cpu

    def __init__(self, path, env, quit_after_job=False, wrapper=()):
        t0 = time.monotonic()
        self.started_at = t0
        self.proc = subprocess.Popen([*wrapper, path] + (["--quit"] if quit_after_job else []),
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.ready = None
        self.buffer = b""
        self.wait_line(b"ready", 30)
        if b"ready" in self.buffer:
            self.ready = time.monotonic() - t0
        self.usage = None

    def wait_line(self, word, timeout):
        """Reads its output until word is in it or timeout seconds pass."""
        fd = self.proc.stdout.fileno()
        deadline = time.monotonic() + timeout
        while word not in self.buffer and time.monotonic() < deadline:
            readable, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(fd, 64) if readable else b""
            if readable and not chunk:
                break
            self.buffer += chunk
        return word in self.buffer

    def alive(self):
        # Looks without reaping, so that stop() still gets the rusage.
        try:
            return os.waitid(os.P_PID, self.proc.pid,
                             os.WEXITED | os.WNOHANG | os.WNOWAIT) is None
        except ChildProcessError:
            return False

    def published(self, timeout=30):
        return self.wait_line(b"published", timeout)

    def stop(self, grace=0):
        """Ends it (SIGTERM unless it quits by itself within grace seconds) and
        returns its rusage."""
        code, self.usage = reap(self.proc.pid, grace)
        if code is None:
            self.proc.terminate()
            code, self.usage = reap(self.proc.pid, 10)
            if code is None:
                self.proc.kill()
                code, self.usage = reap(self.proc.pid, 10)
        self.proc.returncode = code
        self.proc.stdout.close()
        return self.usage


class Bench:
    def __init__(self, args):
        self.args = args
        self.binary = os.path.abspath(args.binary)
        self.floors = {k: os.path.join(os.path.abspath(args.floor_dir), v)
                       for k, v in FLOORS.items()}
        self.page = CheckPage(addresses=(address(0),))
        self.ftp = FtpServer(LOGIN, PASSWORD)
        self.counter = 1
        self.work = tempfile.mkdtemp(prefix="quorvel-bench-")
        self.env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        self.env.update({"QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C", "TZ": "UTC",
                         "XDG_RUNTIME_DIR": os.path.join(self.work, "xdg")})
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        # The floors' job: the same check page and FTP server as the program's.
        self.env.update({"QUORVEL_FLOOR_CHECK_URL": self.page.url,
                         "QUORVEL_FLOOR_FTP_URL": "ftp://%s/ip/IP_Actu.php" % self.ftp.host,
                         "QUORVEL_FLOOR_FTP_LOGIN": "%s:%s" % (LOGIN, PASSWORD)})
        self.display = Display(self.work, args.display)
        self.modes = self.detect_modes()

    def close(self):
        self.display.close()
        self.page.close()
        self.ftp.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def side_env(self, side):
        """What the program or floor of a side runs with beyond the usual."""
        return self.display.env() if side in ("gui", "tray") else {}

    def program(self, ttimer="60", start_auto="Vrai", known=None, url=None):
        """A program directory whose address file holds `known` (None: no file)."""
        p = Program(self.binary, parent=tempfile.mkdtemp(dir=self.work))
        p.write("quorvel.cfg", config_text(url or self.page.url, self.ftp.host, LOGIN, PASSWORD,
                                           ttimer=ttimer, start_auto=start_auto))
        if known is not None:
            p.write("IP_Actu.php", known + "\r\n")
        return p

    def fresh_address(self):
        self.counter += 1
        a = address(self.counter)
        self.page.addresses = [a]
        return a

    def floor(self, kind, quit_after_job=False, wrapper=()):
        """A floor started with a fresh address on the page."""
        self.fresh_address()
        return Floor(self.floors[kind], dict(self.env, **self.side_env(kind)), quit_after_job,
                     wrapper)

    def floor_publication(self, f, seen):
        """Seconds from f's exec to its complete file on the FTP server, or None."""
        a = self.page.addresses[0]
        if not f.published():
            return None
        got = wait_until(lambda: [x for x in self.ftp.received[seen:]
                                  if harness.stored_as(x[2], a)], 10)
        return got[0][0] - f.started_at if got else None

    def detect_modes(self):
        """The window-less modes this build has: {"headless", "once"} or fewer.

        A mode counts when --help names it and a start in it is not refused as
        a command line this build does not understand (exit 64). Asked only of
        a build that holds the option names at all: an older build would take
        either option for an ordinary start."""
        with open(self.binary, "rb") as f:
            data = f.read()
        if b"--headless" not in data and b"--once" not in data:
            return set()
        found = set()
        for mode in ("headless", "once"):
            p = self.program(url="http://127.0.0.1:%d/ip" % harness.closed_port())
            p.start(args=["--help"])
            wait_until(lambda: not p.alive(), 10)
            p.stop()
            if ("--" + mode).encode() in p.output_text():
                p.start(args=self.mode_args(mode))
                wait_until(lambda: not p.alive(), 3)
                if p.stop() != 64:
                    found.add(mode)
            p.cleanup()
        return found

    def mode_args(self, mode):
        return {"gui": (), "headless": ("--headless",), "once": ("--once",)}[mode]

    def publish(self, p, mode="gui", wrapper=()):
        """Starts p in mode with a fresh address on the page; returns (seconds
        from exec to the complete file on the FTP server or None, FTP sessions)."""
        a = self.fresh_address()
        p.write("IP_Actu.php", "192.0.2.1\r\n")
        seen = len(self.ftp.received)
        n_sessions = len(self.ftp.sessions)
        n_requests = len(self.page.requests)
        p.start(args=self.mode_args(mode), extra_env=self.side_env(mode), wrapper=wrapper)
        got = wait_until(lambda: [x for x in self.ftp.received[seen:]
                                  if harness.stored_as(x[2], a)], 30)
        # The check page's GET to the complete file on the server: the
        # check's own time, without the start-up before it.
        gets = self.page.requests[n_requests:]
        self.last_get_to_file = got[0][0] - gets[0][0] if got and gets else None
        return (got[0][0] - p.started_at if got else None), self.ftp.sessions[n_sessions:]

    # -- 1 and 6: launch to publication, FTP commands -------------------------

    def inadyn_conf(self):
        conf_dir = os.path.join(self.work, "inadyn")
        os.makedirs(conf_dir, exist_ok=True)
        conf = os.path.join(conf_dir, "inadyn.conf")
        with open(conf, "w") as f:
            # hostname localhost: inadyn resolves the name it updates, and
            # that must not leave the machine.
            f.write("period = 300\n"
                    "custom bench {\n"
                    "    ssl = false\n"
                    "    checkip-ssl = false\n"
                    "    checkip-server = 127.0.0.1:%d\n"
                    "    checkip-path = /ip\n"
                    "    ddns-server = 127.0.0.1:%d\n"
                    "    ddns-path = \"/update?hostname=%%h&myip=%%i\"\n"
                    "    username = bench\n"
                    "    password = benchpw\n"
                    "    hostname = localhost\n"
                    "}\n" % (self.page.port, self.page.port))
        return conf_dir, conf

    def inadyn_once(self, conf_dir, conf, peak=False):
        """inadyn's whole job: (exec to its update request, to its exit), or
        None; with peak, (its peak memory in kB,) instead."""
        a = self.fresh_address()
        cache = tempfile.mkdtemp(dir=conf_dir)
        seen = len(self.page.updates)
        command = ["inadyn", "--once", "--foreground", "--no-pidfile", "--cache-dir=" + cache,
                   "-f", conf, "-l", "err"]
        if peak:
            code, kb = self.peak_of(command, conf_dir)
            ok = code == 0 and any(a in u[1] for u in self.page.updates[seen:])
            return (kb,) if ok else None
        t0 = time.monotonic()
        proc = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        code, _ = reap(proc.pid, 60)
        t1 = time.monotonic()
        if code is None:
            proc.kill()
            reap(proc.pid, 10)
        proc.returncode = code
        ups = [u for u in self.page.updates[seen:] if a in u[1]]
        if code != 0 or not ups:
            return None
        return ups[0][0] - t0, t1 - t0

    def peak_of(self, command, cwd):
        """(exit code, peak resident kB) of a command run to its end.

        Through GNU time: the ru_maxrss this script would see of its own child
        counts the forked Python's pages too; time's child is forked from time."""
        out = os.path.join(self.work, "peak")
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", out] + command, cwd=cwd,
                                env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            code = proc.wait(60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(10)
            return None, None
        with open(out) as f:
            kb = int(f.read().split()[-1])
        return code, kb

    def launch_to_publication(self):
        modes = ["gui"] + sorted(self.modes)
        sides = modes + self.peers(["inadyn"]) + ["tray", "curl"]
        # One list per side, one entry per round (None: nothing measured).
        times = {s: [] for s in sides}
        ready = {"tray": [], "curl": []}
        ended = {"once": [], "curl": []}
        get_to_file = {m: [] for m in modes}
        once_codes = []
        sessions = []
        programs = {m: self.program(known="192.0.2.1") for m in modes}
        conf_dir, conf = self.inadyn_conf() if self.peers(["inadyn"]) else (None, None)
        for _, side in in_turns(sides, self.args.rounds):
            if side in programs:
                p = programs[side]
                t, s = self.publish(p, side)
                times[side].append(t)
                get_to_file[side].append(self.last_get_to_file)
                if t is not None and side == "gui":
                    sessions.append(s)
                if side == "once":
                    wait_until(lambda: not p.alive(), 30, 0.001)
                    ended["once"].append(time.monotonic() - p.started_at)
                    once_codes.append(p.stop())
                else:
                    p.stop()
            elif side == "inadyn":
                got = self.inadyn_once(conf_dir, conf)
                times[side].append(got[0] if got else None)
            else:
                seen = len(self.ftp.received)
                f = self.floor(side, quit_after_job=True)
                ready[side].append(f.ready)
                times[side].append(self.floor_publication(f, seen))
                if side == "curl":
                    wait_until(lambda: not f.alive(), 10, 0.001)
                    ended["curl"].append(time.monotonic() - f.started_at)
                f.stop()
        if b"no system tray" in programs["gui"].output_text():
            notes.append("The desktop found no system tray: its console stayed on the screen, "
                         "so its figures are not those of a hidden console.")
        for p in programs.values():
            p.cleanup()

        print("launch to publication, by round (s): %r; start-up: %r" % (times, ready),
              file=sys.stderr)
        m = {s: median(present(v)) for s, v in times.items()}
        i = m.get("inadyn")
        row("1", "floors: exec to the event loop running; to publication", "",
            "tray floor %s; %s. libcurl floor %s; %s (to exit %s)" % (
                ms(median(present(ready["tray"]))), ms(m["tray"]),
                ms(median(present(ready["curl"]))), ms(m["curl"]), ms(median(ended["curl"]))),
            "", "", "")
        if i is not None:
            row("1", "inadyn's whole job, exec to its update request", "", ms(i), "", "", "")
        for mode in modes:
            what = MODE_NAMES[mode]
            if not present(times[mode]):
                row("1", "%s: launch to publication" % what, "FAILED: no publication", "", "",
                    "", "no")
                continue
            kind = FLOOR_OF[mode]
            extra = ""
            if mode == "once":
                extra = " (to exit %s, exit codes %s)" % (
                    ms(median(ended["once"])),
                    ",".join(str(c) for c in sorted(set(once_codes), key=str)))
            row("1", "%s: launch to publication (Auto start, fresh address)%s" % (what, extra),
                ms(m[mode]), "%s %s" % (FLOOR_NAMES[kind], ms(m[kind])),
                "%.2f" % (m[mode] / m[kind]), "", "")
            beyond = paired(times[mode], times[kind])
            if i is None:
                row("1", "**%s: launch to publication beyond the %s** (paired)" % (
                    what, FLOOR_NAMES[kind]), ms(beyond), "inadyn not run", "", "", "")
                continue
            row("1", "**%s: launch to publication beyond the %s** (paired)" % (
                what, FLOOR_NAMES[kind]), ms(beyond), "inadyn's whole job %s" % ms(i),
                "%.2f" % (beyond / i), "<= 1.00", met(beyond <= i))
            start_only = paired(times[mode], ready[kind])
            row("1", "the same beyond the %s's start-up alone (exec to its loop)" %
                FLOOR_NAMES[kind], ms(start_only), "inadyn %s" % ms(i), "%.2f" % (start_only / i),
                "", "")

        # The desktop beside --headless: the same check and upload, while the
        # desktop loads its module and Qt. Ratios of the same round, then their
        # median.
        if "headless" in modes and present(times["gui"]) and present(times["headless"]):
            def round_ratio(ours, theirs):
                return median([a / b for a, b in zip(ours, theirs) if a and b])
            ratio = round_ratio(times["gui"], times["headless"])
            row("1", "**desktop, console hidden: launch to publication beside --headless's** "
                "(ratio of each round, median)", ms(m["gui"]),
                "--headless %s" % ms(m["headless"]), "%.2f" % ratio,
                "<= %.2f" % DESKTOP_LAUNCH_RATIO, met(ratio <= DESKTOP_LAUNCH_RATIO))
            g = {mode: median(present(get_to_file[mode])) for mode in ("gui", "headless")}
            if g["gui"] is not None and g["headless"] is not None:
                row("1", "desktop, console hidden: the check page's GET to the complete file",
                    ms(g["gui"]), "--headless %s" % ms(g["headless"]),
                    "%.2f" % round_ratio(get_to_file["gui"], get_to_file["headless"]), "", "")

        # 6: commands of the last publication's session(s)
        if sessions:
            cmds = [c for s in sessions[-1] for c in s]
            norm = ["PORT/EPRT" if c in ("PORT", "EPRT") else c for c in cmds]
            extra = [c for c in norm if c not in MINIMUM_FTP]
            row("6", "FTP commands per publication", "%d: %s" % (len(cmds), " ".join(cmds)),
                "minimum %d: %s" % (len(MINIMUM_FTP), " ".join(MINIMUM_FTP)),
                "%.2f" % (len(cmds) / len(MINIMUM_FTP)), "no extra but libcurl's",
                "yes" if set(extra) <= {"PWD"} else "NO (%s)" % " ".join(extra))
            if "PWD" in extra:
                notes.append("PWD is sent by libcurl after every FTP login to learn the entry "
                             "directory; it has no option to leave it out.")

    # -- 2: the cost of one check ---------------------------------------------

    def faked_run(self, ttimer, addresses, seconds, speed):
        self.page.addresses = list(addresses)
        p = self.program(ttimer=ttimer, known=addresses[0])
        n0 = self.page.count()
        p.start(speed=speed)
        time.sleep(seconds)
        p.stop()
        checks = self.page.count() - n0
        cpu = p.cpu_seconds()
        p.cleanup()
        return cpu, checks

    def check_cost(self):
        if not harness.have_faketime():
            row("2", "CPU of one check", "skipped: libfaketime missing", "", "", "", "")
            return
        speed, seconds = self.args.speed, self.args.faked_seconds
        same, change = [], []
        for r in range(self.args.cost_rounds):
            a, b = address(200 + 2 * r), address(201 + 2 * r)
            rest_cpu, rest_checks = self.faked_run("60", [a], seconds, speed)
            n_cpu, n_checks = self.faked_run("1", [a], seconds, speed)
            c_cpu, c_checks = self.faked_run("1", [b, a], seconds, speed)
            if n_checks > rest_checks:
                same.append((n_cpu - rest_cpu) / (n_checks - rest_checks))
            if c_checks > rest_checks:
                change.append((c_cpu - rest_cpu) / (c_checks - rest_checks))
        s, c = median(same), median(change)
        # Below zero the runs' spread is larger than the check: no verdict.
        row("2", "CPU of a check, no change (x%s clock, %d-s runs)" % (speed, seconds), ms(s),
            "", "", "< 2 ms", met(s < 0.002) if s >= 0 else "unclear (spread)")
        row("2", "CPU of a check with change + upload", ms(c), "", "", "", "")

        # The same without a faked clock: a launch with Auto start (one check,
        # no change) less a launch without, both stopped after the same time.
        diffs_on, diffs_off = [], []
        a = address(240)
        self.page.addresses = [a]
        for _, auto in in_turns(["Vrai", "Faux"], self.args.rounds * 2):
            p = self.program(start_auto=auto, known=a)
            p.start()
            time.sleep(0.6)
            p.stop()
            (diffs_on if auto == "Vrai" else diffs_off).append(p.cpu_seconds())
            p.cleanup()
        d = median(diffs_on) - median(diffs_off)
        # A cross-check only: the spread of a whole launch's CPU is larger
        # than one check, so the faked-clock figure above is the one judged.
        row("2", "cross-check: CPU(launch with Auto start) - CPU(launch without)", ms(d),
            "launch %s" % ms(median(diffs_off)), "", "", "")

    # -- 3: at rest ------------------------------------------------------------

    def at_rest(self):
        """Wake-ups (voluntary context switches of all threads: a thread that
        sleeps and is woken makes one), preemptions and CPU over one window,
        every side running at once: the desktop and the tray floor, --headless
        and the libcurl floor, each 2 s after its publication (the program
        started again, as rest follows an acknowledged change)."""
        seconds = self.args.rest_seconds
        modes = ["gui"] + (["headless"] if "headless" in self.modes else [])
        running = {}
        try:
            for mode in modes:
                p = self.program(ttimer="60", known="192.0.2.1")
                t, _ = self.publish(p, mode)
                if t is not None:
                    # A published change blinks the alarm until the user clicks
                    # it: rest is the next start, whose check finds the address
                    # it published unchanged.
                    p.stop()
                    asked = self.page.count()
                    p.start(args=self.mode_args(mode), extra_env=self.side_env(mode))
                    if not wait_until(lambda: self.page.count() > asked, 30):
                        t = None
                running[mode] = p if t is not None else None
                if t is None:
                    p.cleanup()
                kind = FLOOR_OF[mode]
                seen = len(self.ftp.received)
                f = self.floor(kind)
                running[kind] = f if self.floor_publication(f, seen) is not None else None
                if running[kind] is None:
                    f.stop()
            time.sleep(2)
            live = {s: r for s, r in running.items() if r is not None}
            before = {s: r.live_cpu() for s, r in live.items()}
            threads0 = {s: thread_wakeups(r.proc.pid) for s, r in live.items()}
            perf = {s: self.perf_switches(r.proc.pid, seconds) for s, r in live.items()
                    if s in modes}
            t0 = time.monotonic()
            time.sleep(seconds)
            after = {s: r.live_cpu() for s, r in live.items()}
            threads1 = {s: thread_wakeups(r.proc.pid) for s, r in live.items()}
            perf = {s: counted() for s, counted in perf.items()}
            dt = time.monotonic() - t0
            alive = {s: r.alive() for s, r in live.items()}
        finally:
            for side, r in running.items():
                if r is None:
                    continue
                if isinstance(r, Program):
                    r.stop()
                    r.cleanup()
                else:
                    r.stop()
        rate = {s: ((after[s][1] - before[s][1]) / dt, (after[s][2] - before[s][2]) / dt,
                    (after[s][0] - before[s][0]) * 3600 / dt) for s in before}
        for mode in modes:
            what = MODE_NAMES[mode]
            kind = FLOOR_OF[mode]
            if mode not in rate or not alive[mode]:
                row("3", "%s at rest" % what, "FAILED: no publication or ended", "", "", "", "no")
                continue
            ours = rate[mode]
            fl = rate.get(kind)
            floor_text = (lambda k: "%s %s" % (FLOOR_NAMES[kind], k)) if fl else (
                lambda k: "%s: not measured" % FLOOR_NAMES[kind])
            row("3", "**wake-ups at rest, checking on, %s** (voluntary switches, %d s)" %
                (what, seconds), "%.2f /s" % ours[0], floor_text("%.2f /s" % fl[0] if fl else ""),
                "", "<= %.1f /s" % REST_WAKEUPS_PER_S, met(ours[0] <= REST_WAKEUPS_PER_S))
            woken = sorted(((n - threads0[mode].get(tid, ("", 0))[1]) / dt, name)
                           for tid, (name, n) in threads1[mode].items())
            row("3", "%s: wake-ups by thread" % what, ", ".join(
                "%s %.2f /s" % (name, r) for r, name in reversed(woken) if r > 0) or "none",
                "", "", "", "")
            switches = perf.get(mode)
            row("3", "%s: the same window by `perf stat -e context-switches` (all threads, "
                "preemptions included)" % what,
                "%.2f /s" % (switches / seconds) if switches is not None else "not supported",
                "", "", "", "")
            row("3", "CPU at rest, checking on, %s (scaled to an hour)" % what,
                "%.3f s/h" % ours[2], floor_text("%.3f s/h" % fl[2] if fl else ""), "", "", "")
            row("3", "preemptions at rest, %s (involuntary switches, not wake-ups)" % what,
                "%.2f /s" % ours[1], floor_text("%.2f /s" % fl[1] if fl else ""), "", "", "")
        if "headless" not in self.modes:
            row("3", "--headless at rest", "not in this build", "", "", "", "")

    def perf_switches(self, pid, seconds):
        """Starts `perf stat` on the process's threads for seconds; returns a
        function that waits for it and gives the context switches it counted,
        or None where perf cannot count them."""
        if shutil.which("perf") is None:
            return lambda: None
        out = os.path.join(self.work, "perf-%d" % pid)
        proc = subprocess.Popen(["perf", "stat", "-x", ",", "-e", "context-switches", "-p",
                                 str(pid), "-o", out, "--", "sleep", str(seconds)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

        def counted():
            try:
                proc.wait(seconds + 30)
                with open(out) as f:
                    for line in f:
                        fields = line.split(",")
                        if len(fields) > 2 and fields[2] == "context-switches":
                            if fields[0].isdigit():
                                return int(fields[0])
                            # A process that never ran in the window is not counted.
                            return 0 if fields[0] == "<not counted>" else None
            except (OSError, subprocess.TimeoutExpired):
                proc.kill()
                proc.wait(10)
            return None

        return counted

    # -- 4: memory -------------------------------------------------------------

    def whole_life(self, side):
        """One launch of side that publishes a fresh address, under GNU time:
        (peak over its whole life, exit included, in kB; VmHWM 1 s after the
        publication, before the exit (None for --once); shared objects mapped
        then; kB resident per object then), or None when it did not publish. A side that waits
        is stopped with SIGTERM 1 s after its publication."""
        meter = GnuTime(os.path.join(self.work, "peak-%s" % side))
        if os.path.exists(meter.path):
            os.unlink(meter.path)
        seen = len(self.ftp.received)
        if side in FLOORS or side == "curl_once":
            kind = "curl" if side == "curl_once" else side
            f = self.floor(kind, quit_after_job=side == "curl_once", wrapper=meter.wrapper())
            ok = self.floor_publication(f, seen) is not None
            wrapper_pid = f.proc.pid

            def cleanup():
                # GNU time leaves once its child has: no signal to it.
                f.stop(grace=10)
        else:
            p = self.program(known="192.0.2.1")
            t, _ = self.publish(p, side, wrapper=meter.wrapper())
            ok = t is not None
            wrapper_pid = p.proc.pid

            def cleanup():
                if p._reap(30) is None:
                    p.kill()
                p.cleanup()
        hwm_before, objects, resident, code = None, set(), {}, None
        if ok and side not in ("once", "curl_once"):
            time.sleep(1)
            inner = children(wrapper_pid)
            if inner:
                hwm_before = status_kb(inner[0], "VmHWM")
                objects = mapped_objects(inner[0])
                resident = resident_by_object(inner[0])
                os.kill(inner[0], signal.SIGTERM)
        cleanup()
        peak = meter.peak()
        return (peak, hwm_before, objects, resident) if ok and peak else None

    def peers(self, names):
        """The peer programs this run measures beside ours: those installed, none with
        --without-peers (the bench installs no other update client itself)."""
        if self.args.without_peers:
            return []
        return [n for n in names if shutil.which(n)]

    def memory(self):
        modes = ["gui"] + sorted(self.modes)
        sides = modes + ["tray", "curl"] + self.peers(["inadyn"]) + (
            ["curl_once"] if "once" in self.modes else [])
        conf_dir, conf = self.inadyn_conf() if self.peers(["inadyn"]) else (None, None)
        peak = {s: [] for s in sides}
        before = {s: [] for s in sides}
        objects, resident = {}, {}
        for _, side in in_turns(sides, self.args.rounds):
            if side == "inadyn":
                got = self.inadyn_once(conf_dir, conf, peak=True)
                peak[side].append(got[0] if got else None)
                continue
            got = self.whole_life(side)
            peak[side].append(got[0] if got else None)
            before[side].append(got[1] if got else None)
            if got and got[2]:
                objects[side] = got[2]
                resident[side] = got[3]
        m = {s: median(present(v)) for s, v in peak.items()}
        mb = {s: median(present(v)) for s, v in before.items()}
        for mode in modes:
            what = MODE_NAMES[mode]
            kind = "curl_once" if mode == "once" else FLOOR_OF[mode]
            floor_name = FLOOR_NAMES[FLOOR_OF[mode]] + (" (leaving after its job)"
                                                        if mode == "once" else "")
            if not present(peak[mode]) or not present(peak[kind]):
                row("4", "%s: peak memory" % what, "FAILED: no publication", "", "", "", "no")
                continue
            title = "**%s: peak memory over the whole life, exit included** (GNU time)" % what
            if mode == "gui":
                ratio = median([a / b for a, b in zip(peak[mode], peak[kind])
                                if a is not None and b is not None])
                row("4", title, "%d kB" % m[mode], "%s %d kB" % (floor_name, m[kind]),
                    "%.2f" % ratio, "<= %.2f" % DESKTOP_MEMORY_RATIO,
                    met(ratio <= DESKTOP_MEMORY_RATIO))
            else:
                extra = paired(peak[mode], peak[kind])
                allowance = MODE_MEMORY_ALLOWANCE_KB[mode]
                row("4", title + ", keyring off", "%d kB" % m[mode],
                    "%s %d kB" % (floor_name, m[kind]), "%+d kB" % extra,
                    "<= floor + %d kB" % allowance, met(extra <= allowance))
            if mode in resident and FLOOR_OF[mode] in resident:
                row("4", "%s: resident beyond the %s, by object (last round, before the exit)"
                    % (what, FLOOR_NAMES[FLOOR_OF[mode]]),
                    beyond_floor(resident[mode], resident[FLOOR_OF[mode]]) or "nothing", "", "",
                    "", "")
            if mode != "once" and present(before[mode]):
                row("4", "%s: VmHWM 1 s after the publication, before the exit" % what,
                    "%d kB" % mb[mode], "%s %d kB" % (floor_name, mb[kind]),
                    "exit adds %+d kB (floor %+d kB)" % (paired(peak[mode], before[mode]),
                                                        paired(peak[kind], before[kind])),
                    "", "")
        ours_objects = objects.get("gui", set())
        plugins = sorted(os.path.basename(o) for o in ours_objects if "/imageformats/" in o)
        row("4", "shared objects mapped, desktop, console hidden (image-format plugins among "
            "them)", "%d (%s)" % (len(ours_objects), ", ".join(plugins) or "none"),
            "tray floor %d" % len(objects.get("tray", ())), "", "no image plugin",
            met(not plugins))
        if "headless" in objects:
            qt = sorted(os.path.basename(o) for o in objects["headless"] if "libQt" in o)
            row("4", "Qt libraries mapped by --headless", ", ".join(qt) or "none",
                "libcurl floor: none", "", "none", met(not qt))
        if present(peak.get("inadyn", [])):
            row("4", "inadyn's peak memory (its whole job, GNU time)", "",
                "%d kB" % m["inadyn"], "", "", "")

        if not harness.have_faketime():
            row("4", "memory over 100 checks", "skipped: libfaketime missing", "", "", "", "")
            return
        # 100 checks, each a change with an upload and two log entries' worth of text.
        self.many_checks([address(10), address(11)], {}, "offscreen", 100)
        # The same under the real tray, a new address at every check and the
        # alarm left up (nobody clicks it): the tray icon blinks every second.
        # Notifications off first: the sped-up clock makes the program's 5 s
        # wait for the notification service's answer a 21 ms one, and every
        # answer dunst gives later sends that notification to Qt's balloon,
        # which a real desktop would not show. Then with them on, the balloons
        # counted.
        if self.display.display is not None:
            for notify in (False, True):
                self.many_checks([address(20 + i) for i in range(200)], self.side_env("gui"),
                                 "under trayer, a new address at every check, the alarm up, "
                                 "notifications " + ("on" if notify else "off"),
                                 self.args.memory_checks, notify=notify)

    def many_checks(self, addresses, extra_env, how, last, notify=None):
        """VmRSS and VmHWM of the desktop after 10 and after last checks, each
        publishing a change (interval 1 minute, the clock sped up). notify
        False turns the notifications off; True counts those that went to the
        balloon (the service answered after the program stopped waiting)."""
        self.page.addresses = list(addresses)
        p = self.program(ttimer="1", known=address(12))
        if notify is False:
            p.write("quorvel.cfg", p.read("quorvel.cfg") + b"Notify=Faux\r\n")
        monitor = NotifyAnswers(self.display.bus) if notify else None
        n0 = self.page.count()
        p.start(speed=self.args.memory_speed, extra_env=extra_env)
        samples = {}
        real_interval = 60 / float(self.args.memory_speed)
        for target in (10, last):
            if not wait_until(lambda: self.page.count() - n0 >= target + 1,
                              20 + 3 * target * real_interval, 0.02):
                row("4", "memory over %d checks (%s)" % (last, how), "FAILED: %d checks seen" %
                    (self.page.count() - n0), "", "", "", "no")
                p.stop()
                p.cleanup()
                if monitor:
                    monitor.close()
                return
            time.sleep(0.05)
            samples[target] = (p.status("VmRSS"), p.status("VmHWM"), self.page.count() - n0)
        checks = samples[last][2]
        published = p.log_entries().count("Transfert OK")
        p.stop()
        p.cleanup()
        grow = samples[last][0] - samples[10][0]
        if monitor:
            # Not judged: how many balloons there are depends on dunst's
            # answers at this clock, not on the program.
            late, sent = monitor.late(5.0 / float(self.args.memory_speed))
            monitor.close()
            row("4", "VmRSS / VmHWM after %d checks (%d published; x%s clock, %s: of %d Notify "
                "calls seen on the bus, %d answered after the 5 s wait: Qt's balloon)" %
                (checks - 1, published, self.args.memory_speed, how, sent, late),
                "%d / %d kB" % samples[last][:2], "after 10: %d / %d kB" % samples[10][:2],
                "%+d kB" % grow, "", "")
            return
        row("4", "VmRSS / VmHWM after %d checks (%d published; x%s clock, %s)" %
            (checks - 1, published, self.args.memory_speed, how),
            "%d / %d kB" % samples[last][:2], "after 10: %d / %d kB" % samples[10][:2],
            "%+d kB" % grow, "flat", "yes" if grow <= FLAT_KB else "NO (+%d kB)" % grow)

    # -- 5 and 7: under strace -------------------------------------------------

    def traced(self, p, calls, only_those=False):
        """Starts p under strace -f -y -ttt -T for the given calls; returns the
        strace process and the trace file's path. With only_those, strace stops
        the program at those calls alone (seccomp), so the rest runs at speed."""
        trace = os.path.join(p.parent, "trace")
        fast = ["--seccomp-bpf"] if only_those else []
        proc = subprocess.Popen(["strace"] + fast + ["-f", "-y", "-ttt", "-T", "-e",
                                                     "trace=" + calls, "-o", trace, p.exe],
                                env=self.env, cwd=p.parent,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        p.proc = proc
        return proc, trace

    @staticmethod
    def stop_traced(proc, timeout):
        """SIGTERM to the traced program itself (strace ends with it); the
        seconds it took to end, or None when it had to be killed."""
        t0 = time.monotonic()
        try:
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                for child in f.read().split():
                    os.kill(int(child), signal.SIGTERM)
            proc.wait(timeout)
            return time.monotonic() - t0
        except (OSError, subprocess.TimeoutExpired):
            proc.kill()
            proc.wait(10)
            return None

    @staticmethod
    def trace_calls(trace):
        """(pid, entry time, duration or None, call, arguments) of every traced
        call, the halves of calls that other threads interrupted joined."""
        pending = {}
        calls = []
        line_re = re.compile(r"(\d+)\s+(\d+\.\d+)\s+(.*)")
        with open(trace) as f:
            for line in f:
                m = line_re.match(line)
                if not m:
                    continue
                pid, t, rest = int(m.group(1)), float(m.group(2)), m.group(3)
                if rest.startswith("<..."):
                    if pid not in pending:
                        continue
                    t, start = pending.pop(pid)
                    rest = (start[:-len("<unfinished ...>")].rstrip() + " " +
                            rest.split(">", 1)[1].lstrip())
                elif rest.endswith("<unfinished ...>"):
                    pending[pid] = (t, rest)
                    continue
                call = re.match(r"(\w+)\(", rest)
                duration = re.search(r"<(\d+\.\d+)>$", rest)
                if call:
                    calls.append((pid, t, float(duration.group(1)) if duration else None,
                                  call.group(1), rest))
        return calls

    def failed_check(self):
        if shutil.which("strace") is None:
            row("5", "failed check", "skipped: strace missing", "", "", "", "")
            return
        port = harness.closed_port()
        times = []
        for r in range(self.args.rounds):
            p = self.program(url="http://127.0.0.1:%d/ip" % port, known=address(1))
            proc, trace = self.traced(p, "connect,openat")
            wait_until(lambda: "Erreur HTTP" in p.log_entries(), 30)
            self.stop_traced(proc, 20)
            start = end = None
            for _, t, _, call, rest in self.trace_calls(trace):
                if start is None and call == "connect" and "htons(%d)" % port in rest:
                    start = t
                elif start is not None and call == "openat" and "Log.txt" in rest:
                    end = t
                    break
            if start is not None and end is not None:
                times.append(end - start)
            p.cleanup()
        if times:
            t = median(times)
            row("5", "failed check, port closed: connect to the error's log entry (strace)",
                ms(t), "", "", "< 10 ms", met(t < 0.010))
        else:
            row("5", "failed check", "FAILED: no error entry seen", "", "", "", "no")

    def launch_breakdown(self):
        """Where the time of a launch that publishes goes, from the system calls
        that mark its steps: the executable's exec, the opening of the first
        module file, the connect to the check page (both from the exec: the
        check may start before the module loads), the fsync of the address
        file, the FTP session from its connect to its QUIT."""
        if shutil.which("strace") is None:
            row("8", "launch breakdown", "skipped: strace missing", "", "", "", "")
            return
        steps = {k: [] for k in ("own", "desktop", "fetch", "fsync", "ftp")}
        for r in range(self.args.rounds):
            p = self.program(known="192.0.2.1")
            a = self.fresh_address()
            seen = len(self.ftp.received)
            proc, trace = self.traced(p, "execve,openat,connect,fsync,sendto", True)
            wait_until(lambda: any(harness.stored_as(x[2], a) for x in self.ftp.received[seen:]),
                       30)
            time.sleep(0.1)
            self.stop_traced(proc, 20)
            at = {}
            for _, t, d, call, rest in self.trace_calls(trace):
                if call == "execve":
                    at.setdefault("exec", t)
                elif call == "openat" and re.search(r"quorvel_(service|desktop)\.so", rest):
                    at.setdefault("module", t)
                elif call == "connect" and "htons(%d)" % self.page.port in rest:
                    at.setdefault("fetch", t)
                elif call == "fsync" and "fetch" in at and "fsync" not in at:
                    at["fsync"] = d or 0.0
                elif call == "connect" and "htons(%d)" % self.ftp.port in rest:
                    at.setdefault("ftp", t)
                elif call == "sendto" and '"QUIT' in rest and "ftp" in at:
                    at.setdefault("quit", t)
            p.cleanup()
            if not {"exec", "fetch", "ftp", "quit"} <= set(at):
                continue
            steps["desktop"].append(at["module"] - at["exec"] if "module" in at else None)
            steps["own"].append(at["fetch"] - at["exec"])
            steps["fetch"].append(at["ftp"] - at["fetch"])
            steps["fsync"].append(at.get("fsync", 0.0))
            steps["ftp"].append(at["quit"] - at["ftp"])
        if not steps["own"]:
            row("8", "launch breakdown", "FAILED: no complete trace", "", "", "", "no")
            return
        m = {k: median(present(v)) for k, v in steps.items()}
        row("8", "launch, exec to the opening of the first module file (the executable and "
            "its libraries)", ms(m["desktop"]) if present(steps["desktop"]) else "no module",
            "", "", "", "")
        row("8", "launch, exec to the fetch's connect", ms(m["own"]), "", "", "", "")
        row("8", "fetch's connect to the FTP connect (answer, address file written)",
            ms(m["fetch"]), "of which the address file's fsync %s" % ms(m["fsync"]), "", "", "")
        row("8", "FTP session, connect to QUIT", ms(m["ftp"]), "", "", "", "")

    def stall_probe(self):
        """The stall and exit figures of bench/stall.py, which pings the shown
        console through a private X server, when it and Xvfb are there."""
        script = os.path.join(HERE, "stall.py")
        probe = os.path.join(os.path.abspath(self.args.floor_dir), "stall_probe")
        if not (os.path.exists(script) and os.path.exists(probe) and shutil.which("Xvfb")):
            return
        run = subprocess.run(["/usr/bin/python3", script, "--binary", self.binary, "--probe",
                              probe, "--rounds", str(self.args.hang_rounds)],
                             capture_output=True, text=True, timeout=600)
        got = list(probe_rows(run.stdout))
        rows.extend(got)
        if not got:
            row("7", "X ping probe (`bench/stall.py`)", "FAILED: %s" %
                (run.stderr.strip().splitlines() or ["no table"])[-1], "", "", "", "no")

    def hanging_transfer(self):
        """The longest time the event loop is away from its poll while the
        check page hangs, and the time SIGTERM then takes to end the program.

        The event loop's polls are the main thread's polls that include an
        eventfd (the loop's wake-up); libcurl's own polls never do. Away time
        counts from the connect to the hanging page, or from the loop's first
        poll when that comes later (the rest of the start-up is not a stall),
        to the SIGTERM."""
        if shutil.which("strace") is None:
            row("7", "hanging transfer", "skipped: strace missing", "", "", "", "")
            return
        window = self.args.hang_seconds
        hanging = CheckPage(mode="hang")
        stalls, exits = [], []
        try:
            for r in range(self.args.hang_rounds):
                p = self.program(url=hanging.url, known=address(1))
                n0 = hanging.count()
                proc, trace = self.traced(p, "poll,ppoll,connect")
                if not wait_until(lambda: hanging.count() > n0, 20):
                    self.stop_traced(proc, 10)
                    p.cleanup()
                    continue
                time.sleep(window)
                term_wall = time.time()
                exits.append(self.stop_traced(proc, self.args.hang_exit_bound))
                calls = self.trace_calls(trace)
                main = calls[0][0] if calls else None
                start = next((t for _, t, _, c, rest in calls
                              if c == "connect" and "htons(%d)" % hanging.port in rest), None)
                if start is None:
                    p.cleanup()
                    continue
                loop = [(t, t + (d if d is not None else float("inf")))
                        for pid, t, d, c, rest in calls
                        if pid == main and c in ("poll", "ppoll") and "eventfd" in rest]
                # The rest of the start-up is no stall, unless the loop never
                # got going in the window.
                if loop and loop[0][0] < term_wall:
                    start = max(start, loop[0][0])
                cursor, stall = start, 0.0
                for t, end in loop:
                    if end <= start or t >= term_wall:
                        continue
                    stall = max(stall, t - cursor)
                    cursor = max(cursor, end)
                stall = max(stall, term_wall - cursor)
                stalls.append(stall)
                p.cleanup()
        finally:
            hanging.close()
        if stalls:
            s = max(stalls)
            shown = "%.2f ms" % (s * 1000) if s < window * 0.9 else ">= %.1f s (blocked all the window)" % s
            row("7", "**longest event-loop stall while the check page hangs** (strace, %d-s "
                "window, worst of %d)" % (window, len(stalls)), shown, "", "", "<= 50 ms",
                met(s <= 0.050))
        else:
            row("7", "event-loop stall during a hanging transfer", "FAILED: no trace", "", "",
                "", "no")
        self.stall_probe()
        ended = [e for e in exits if e is not None]
        if exits:
            worst = max(ended) if len(ended) == len(exits) else None
            row("7", "exit on SIGTERM during a hanging check", "%.2f s" % worst if worst is not None
                else "> %d s (killed)" % self.args.hang_exit_bound, "", "", "<= 1 s",
                met(worst is not None and worst <= 1.0))


def probe_rows(table):
    """The rows of bench/stall.py's table as rows of this one."""
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 5 or cells[0].startswith(("measurement", "---")):
            continue
        what, middle, worst, target, ok = cells
        yield ("7", what + " (X ping probe, `bench/stall.py`, console shown)", middle,
               "worst %s" % worst if worst else "", "", target, ok)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--floor-dir", required=True, help="where the floor programs are")
    ap.add_argument("--rounds", type=int, default=25)
    ap.add_argument("--cost-rounds", type=int, default=3)
    ap.add_argument("--speed", default="120", help="libfaketime speed-up for the check cost")
    ap.add_argument("--faked-seconds", type=int, default=12)
    ap.add_argument("--memory-speed", default="240")
    ap.add_argument("--memory-checks", type=int, default=1000,
                    help="checks under the real tray, each a change with the alarm left up")
    ap.add_argument("--rest-seconds", type=int, default=30)
    ap.add_argument("--hang-seconds", type=int, default=3)
    ap.add_argument("--hang-rounds", type=int, default=2)
    ap.add_argument("--hang-exit-bound", type=int, default=45)
    ap.add_argument("--only", default="1,2,3,4,5,7,8")
    ap.add_argument("--without-peers", action="store_true",
                    help="measure against the floors only, running no other update client")
    ap.add_argument("--no-display", dest="display", action="store_false",
                    help="the desktop sides on the offscreen platform, not on Xvfb + trayer")
    args = ap.parse_args()

    b = Bench(args)
    try:
        steps = {"1": b.launch_to_publication, "2": b.check_cost, "3": b.at_rest,
                 "4": b.memory, "5": b.failed_check, "7": b.hanging_transfer,
                 "8": b.launch_breakdown}
        for key in args.only.split(","):
            print("measuring %s ..." % key, file=sys.stderr, flush=True)
            steps[key]()
    finally:
        display = b.display.what()
        b.close()

    print("Quorvel benchmarks, %s, nproc %d, %d rounds (medians); modes: %s; desktop on %s\n" %
          (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), args.rounds,
           ", ".join(["window"] + sorted(b.modes)), display))
    print("| # | measurement | Quorvel | peer / floor | ratio | target | met |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(str(x) for x in r) + " |")
    for n in notes:
        print("\n" + n)
    # A missed target is a finding, not a failure of the run; a measurement
    # that could not be made is.
    return 1 if any("FAILED" in str(r[2]) for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())
