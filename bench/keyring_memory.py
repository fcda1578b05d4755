#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the keyring (libsecret) adds to the peak memory of --once and --headless.

Runs the built program against loopback servers (tests/fixtures/loopback.py)
and a real gnome-keyring-daemon on a private session bus
(tests/fixtures/keyring_session.py), each round publishing a fresh address,
the sides taking turns:

  file     the password in the settings file: libsecret is mapped, never called
  keyring  Keyring=Vrai: the password looked up in the keyring before the log-in

and, while a --headless service runs after its publication, the resident
pages of the libraries that only libsecret brings (those of its closure that
neither libcurl nor, for the service, the Qt libraries it maps, if any, already
bring), from /proc/PID/smaps. Prints a Markdown table; medians of the rounds.

    bench/keyring_memory.py --binary build/bin/quorvel [--rounds 7]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
sys.path.insert(0, FIXTURES)
from loopback import CheckPage, FtpServer  # noqa: E402

PASSWORD = "bench-pw-3k9"


def closure(library):
    """The files of the shared objects library needs, itself included (by the
    name of the file each resolves to, as /proc/PID/smaps shows them)."""
    out = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
    names = {os.path.basename(os.path.realpath(library))}
    for line in out.splitlines():
        words = line.split()
        target = words[2] if len(words) > 2 and words[1] == "=>" else words[0] if words else ""
        if target.startswith("/"):
            names.add(os.path.basename(os.path.realpath(target)))
    return names


def library_path(soname):
    for d in ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"):
        p = os.path.join(d, soname)
        if os.path.exists(p):
            return p
    raise SystemExit("no " + soname)


def rss_of(pid, names):
    """kB resident in the mappings of the named shared objects."""
    total = 0
    current = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            fields = line.split()
            if len(fields) >= 6 and "-" in fields[0]:
                current = os.path.basename(fields[5])
            elif fields and fields[0] == "Rss:" and current in names:
                total += int(fields[1])
    return total


def only_brought_by_libsecret(pid, candidates):
    """Those of candidates (libsecret's closure) that nothing else the process
    maps brings too: a library that QtCore or libsystemd needs (GLib,
    libgcrypt) is not libsecret's cost."""
    others = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and ".so" in fields[5]:
                others.add(fields[5])
    brought = set()
    for library in others:
        if os.path.basename(os.path.realpath(library)) not in candidates:
            brought |= closure(library)
    return candidates - brought


def hwm(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Keyring:
    def __init__(self, work):
        address_file = os.path.join(work, "bus-address")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "keyring_session.py"),
             "--exit-on-stdin-eof", "--address-file", address_file],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.process.stdout.readline()
        with open(address_file) as f:
            self.address = f.read().strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


class Bench:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.page = CheckPage(addresses=["203.0.113.1"], path="/ip")
        self.ftp = FtpServer("webuser", PASSWORD)
        self.keyring = Keyring(work)
        self.count = 0
        self.service_only = set()
        self.once_only = set()
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": work,
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": work,
                    "DBUS_SESSION_BUS_ADDRESS": self.keyring.address,
                    "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none")}
        self.store()

    def program(self, side):
        self.count += 1
        d = os.path.join(self.work, "p%d" % self.count)
        os.makedirs(d)
        shutil.copy(self.binary, d)
        modules = os.path.join(os.path.dirname(self.binary), "quorvel-modules")
        if os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(d, "quorvel-modules"))
        password = "Keyring=Vrai\r\n" if side == "keyring" else "Password=%s\r\n" % PASSWORD
        with open(os.path.join(d, "quorvel.cfg"), "w", newline="") as cfg:
            cfg.write("[HTTP]\r\nRemote file=http://127.0.0.1:%d/ip\r\n[FTP]\r\n"
                      "Domain Name=127.0.0.1:%d\r\nLogin=webuser\r\n%sFTP directory=/\r\n"
                      "[Settings]\r\nTTimer= 60\r\n" % (self.page.port, self.ftp.port, password))
        self.page.addresses = ["203.0.113.%d" % (self.count % 250 + 1)]
        return d

    def store(self):
        d = self.program("file")
        r = subprocess.run([os.path.join(d, "quorvel"), "--store-password"], cwd=d,
                           env=self.env, input=(PASSWORD + "\n").encode(),
                           capture_output=True, timeout=60)
        if r.returncode != 0:
            raise SystemExit("--store-password failed: " + r.stderr.decode())

    def once(self, side):
        d = self.program(side)
        # Through GNU time: a child forked from this script would report the
        # script's own size as its peak (the high-water mark survives exec).
        peak = os.path.join(d, "peak")
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak,
                            os.path.join(d, "quorvel"), "--once"], cwd=d, env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        if r.returncode != 0:
            raise SystemExit("--once (%s) exited %d" % (side, r.returncode))
        with open(peak) as f:
            return int(f.read().split()[-1])

    def headless(self, side, only_libsecret):
        """(VmHWM, kB resident in the libraries only libsecret brings): those
        of only_libsecret that no Qt library the service maps brings too."""
        d = self.program(side)
        err = open(os.path.join(d, "stderr"), "w+")
        p = subprocess.Popen([os.path.join(d, "quorvel"), "--headless"], cwd=d, env=self.env,
                             stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + 30
        while "Transfert OK" not in open(err.name).read():
            if time.monotonic() > deadline or p.poll() is not None:
                raise SystemExit("--headless (%s) did not publish" % side)
            time.sleep(0.02)
        time.sleep(0.2)
        if side == "file":  # with the keyring, its module brings them all
            self.service_only = only_brought_by_libsecret(p.pid, only_libsecret)
        peak, libs = hwm(p.pid), rss_of(p.pid, self.service_only)
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        return peak, libs

    def once_libraries(self, names):
        """kB resident in those libraries while --once waits for a hanging check page."""
        d = self.program("file")
        self.page.mode = "hang"
        before = len(self.page.requests)
        p = subprocess.Popen([os.path.join(d, "quorvel"), "--once"], cwd=d, env=self.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while len(self.page.requests) == before and time.monotonic() < deadline:
            time.sleep(0.02)
        self.once_only = only_brought_by_libsecret(p.pid, names)
        libs = rss_of(p.pid, self.once_only)
        p.send_signal(signal.SIGTERM)
        p.wait(timeout=10)
        self.page.mode = "ok"
        return libs

    def close(self):
        self.keyring.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-keyring-bench-")
    bench = Bench(os.path.abspath(options.binary), work)
    try:
        secret = closure(library_path("libsecret-1.so.0"))
        curl = closure(library_path("libcurl.so.4"))
        # What the program maps anyway: libcurl's and the C++ runtime's (the
        # service also whatever its Qt libraries bring, if it maps any).
        once_only = secret - curl - closure(library_path("libstdc++.so.6"))
        results = {"once": {"file": [], "keyring": []},
                   "headless": {"file": [], "keyring": []}, "libs_once": [], "libs_headless": []}
        for r in range(options.rounds):
            for side in (("file", "keyring") if r % 2 == 0 else ("keyring", "file")):
                results["once"][side].append(bench.once(side))
                peak, libs = bench.headless(side, once_only)
                results["headless"][side].append(peak)
                if side == "file":
                    results["libs_headless"].append(libs)
        results["libs_once"].append(bench.once_libraries(once_only))
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)

    m = {k: {s: statistics.median(v) for s, v in results[k].items()}
         for k in ("once", "headless")}
    print("| measurement | password in the file | password in the keyring | difference |")
    print("|---|---|---|---|")
    for mode, what in (("once", "--once: peak memory (GNU time's maximum resident size) of a launch that publishes"),
                       ("headless", "--headless: peak memory (VmHWM) of a launch that publishes")):
        print("| %s | %d kB | %d kB | %+d kB |" % (what, m[mode]["file"], m[mode]["keyring"],
                                                   m[mode]["keyring"] - m[mode]["file"]))
    print("| resident pages of the libraries only libsecret brings, --headless (%s) | %d kB | | |"
          % (" ".join(sorted(bench.service_only)), statistics.median(results["libs_headless"])))
    once_more = sorted(bench.once_only - bench.service_only)
    print("| resident pages of the libraries only libsecret brings, --once (the same%s) "
          "| %d kB | | |" % (" and " + " ".join(once_more) if once_more else "",
                             results["libs_once"][0]))
    print()
    print(json.dumps(results))


if __name__ == "__main__":
    main()
