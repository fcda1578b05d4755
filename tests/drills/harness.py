# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real quorvel executable against peers on 127.0.0.1.

Shared by the fault drills (tests/drills/drills.py) and the benchmarks
(bench/bench.py): the loopback check page and FTP server of the tests
(tests/fixtures/loopback.py, re-exported here), and a program directory with
its own copy of the executable (the program keeps its files beside its real
path). Every wait is bounded.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))

from loopback import CheckPage, FtpServer, closed_port  # noqa: E402,F401

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
CRLF = "\r\n"


def stored_as(data, address):
    """True when data is the address file as the FTP server stored it: one line,
    complete (an ASCII-mode store turns CR LF into the server's line end)."""
    return data in ((address + "\r\n").encode(), (address + "\n").encode())


def have_faketime():
    # Under the sanitizers libfaketime loads before the ASan runtime and the
    # program's timers go astray; those runs keep the real clock.
    return os.path.exists(FAKETIME_LIB) and not os.environ.get("QUORVEL_SANITIZED")


def wait_until(predicate, timeout, step=0.005):
    """Polls predicate until it holds or timeout seconds pass; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


# ---------------------------------------------------------------------------
# The program


def config_text(check_url, ftp_host, login, password, directory="/ip", ttimer="1",
                start_auto="Vrai", save_log="Vrai", minimize="Vrai"):
    lines = [
        "[HTTP]", "Remote file=" + check_url,
        "[FTP]", "Domain Name=" + ftp_host, "Login=" + login, "Password=" + password,
        "FTP directory=" + directory,
        "[Settings]", "TTimer=" + ttimer, "PositionH=0", "PositionV=0",
        "Start Auto=" + start_auto, "Save Log=" + save_log, "Minimize=" + minimize,
    ]
    return CRLF.join(lines) + CRLF


class Program:
    """One program directory with its own copy of the executable."""

    def __init__(self, binary, parent=None, name="prog"):
        self.parent = parent or tempfile.mkdtemp(prefix="quorvel-drill-")
        self.dir = os.path.join(self.parent, name)
        os.makedirs(self.dir, exist_ok=True)
        self.exe = os.path.join(self.dir, "quorvel")
        shutil.copy2(binary, self.exe)
        # The copy finds its modules in the folder beside it.
        modules = os.path.join(os.path.dirname(os.path.realpath(binary)), "quorvel-modules")
        if os.path.isdir(modules):
            os.symlink(modules, os.path.join(self.dir, "quorvel-modules"))
        readme = os.path.join(os.path.dirname(binary), "Readme.txt")
        if os.path.exists(readme):
            shutil.copy2(readme, os.path.join(self.dir, "Readme.txt"))
        self.outputs = []  # paths of captured stdout/stderr
        self.proc = None
        self.rusage = None
        self.runtime = os.path.join(self.parent, "xdg-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)

    # files beside the program
    def path(self, name):
        return os.path.join(self.dir, name)

    @property
    def cfg(self):
        return self.path("quorvel.cfg")

    @property
    def address_file(self):
        return self.path("IP_Actu.php")

    @property
    def log_file(self):
        return self.path("quorvel Log.txt")

    def write(self, name, data, mode=None):
        if isinstance(data, str):
            data = data.encode()
        if mode is None and name == "quorvel.cfg":
            mode = 0o600  # as the program creates it: it holds the password
        with open(self.path(name), "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(self.path(name), mode)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def log_entries(self):
        """Status lines of the log file, in order."""
        data = self.read("quorvel Log.txt") or b""
        lines = data.decode("latin-1").split("\r\n")
        return [l for l in lines if l in ("Start : ", "Transfert OK", "Erreur transfert !",
                                          "Erreur HTTP")]

    def start(self, speed=None, extra_env=None, args=(), wrapper=()):
        """wrapper goes before the program (e.g. `ip netns exec NAME`)."""
        env = {k: v for k, v in os.environ.items()
               if not k.lower().endswith("_proxy") and k not in ("LD_PRELOAD", "FAKETIME")}
        env.update({"QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": self.runtime,
                    "LC_ALL": "C", "TZ": "UTC"})
        if speed:
            env["LD_PRELOAD"] = FAKETIME_LIB
            env["FAKETIME"] = "+0 x%s" % speed
            env["FAKETIME_NO_CACHE"] = "1"
        if extra_env:
            env.update(extra_env)
        n = len(self.outputs) // 2
        out = os.path.join(self.parent, "stdout-%d.txt" % n)
        err = os.path.join(self.parent, "stderr-%d.txt" % n)
        self.outputs += [out, err]
        self._out = open(out, "wb")
        self._err = open(err, "wb")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen([*wrapper, self.exe, *args], cwd=self.parent, env=env,
                                     stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err)
        self.rusage = None
        return self.proc

    def alive(self):
        # Looks without reaping, so that wait4 still gets the CPU figures.
        if self.proc is None or self.proc.returncode is not None:
            return False
        try:
            return os.waitid(os.P_PID, self.proc.pid,
                             os.WEXITED | os.WNOHANG | os.WNOWAIT) is None
        except ChildProcessError:
            return False

    def signal(self, sig):
        if self.proc.returncode is None:
            os.kill(self.proc.pid, sig)

    def _reap(self, timeout):
        """Waits for the child with wait4 so that its CPU use is known."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid == self.proc.pid:
                self.rusage = usage
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                self._out.close()
                self._err.close()
                return self.proc.returncode
            time.sleep(0.002)
        return None

    def stop(self, timeout=20):
        """SIGTERM, then the exit code (None when it did not end in time: killed)."""
        if self.proc.returncode is not None:
            return self.proc.returncode
        self.signal(signal.SIGTERM)
        code = self._reap(timeout)
        if code is None:
            self.kill()
        return code

    def kill(self):
        if self.proc.returncode is None:
            self.signal(signal.SIGKILL)
            self._reap(10)
        return self.proc.returncode

    def cpu_seconds(self):
        """User + system CPU of the ended process."""
        return self.rusage.ru_utime + self.rusage.ru_stime

    def status(self, key):
        """A kB figure of /proc/PID/status (VmRSS, VmHWM)."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return None

    def live_cpu(self):
        """(CPU seconds, voluntary, involuntary context switches) of all threads
        so far, from /proc. A thread that sleeps and is woken again makes one
        voluntary switch, so that count is the number of wake-ups; involuntary
        ones are preemptions by other processes."""
        cpu = 0
        voluntary = involuntary = 0
        base = "/proc/%d/task" % self.proc.pid
        for task in os.listdir(base):
            try:
                with open(os.path.join(base, task, "schedstat")) as f:
                    cpu += int(f.read().split()[0])
                with open(os.path.join(base, task, "status")) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):
                            voluntary += int(line.split()[1])
                        elif line.startswith("nonvoluntary_ctxt_switches"):
                            involuntary += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return cpu / 1e9, voluntary, involuntary

    def output_text(self):
        data = b""
        for p in self.outputs:
            try:
                with open(p, "rb") as f:
                    data += f.read()
            except FileNotFoundError:
                pass
        return data

    def cleanup(self):
        if self.proc is not None and self.proc.returncode is None:
            self.kill()
        shutil.rmtree(self.parent, ignore_errors=True)


class Failure(Exception):
    """A whole-program case's expectation that did not hold."""


def expect(condition, text):
    if not condition:
        raise Failure(text)
