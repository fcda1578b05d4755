#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A change published to a name server: `quorvel --once` (the check page,
then the FTP file, which every configuration has, then the DNS update signed
with TSIG) from launch until the new A record reads back from the server, beside Knot's own update tool (knsupdate, the
update alone) from launch to the same read-back, against Knot DNS on
loopback with a zone and a key of the bench's own. The sides take turns in
an order that alternates from round to round; medians, the median of the
rounds' differences (paired), and each side's peak memory (maximum resident
set, through GNU time).

    bench/dns_update.py --binary build/bin/quorvel [--rounds 21]
"""

import argparse
import base64
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
sys.path.insert(0, FIXTURES)
from loopback import CheckPage, FtpServer  # noqa: E402

ZONE = "example.org"
NAME = "home.example.org"
KEY = "update.key"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def a_query(name, ident):
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"
    return struct.pack(">HHHHHH", ident, 0, 1, 0, 0, 0) + labels + struct.pack(">HH", 1, 1)


def a_records(reply):
    """The A records' addresses in the answer section of reply."""
    if len(reply) < 12:
        return []
    count = struct.unpack(">H", reply[6:8])[0]
    at = 12
    while reply[at] != 0:  # the question's name (no compression there)
        at += reply[at] + 1
    at += 5
    out = []
    for _ in range(count):
        if reply[at] & 0xC0 == 0xC0:
            at += 2
        else:
            while reply[at] != 0:
                at += reply[at] + 1
            at += 1
        rtype, _, _, length = struct.unpack(">HHIH", reply[at:at + 10])
        at += 10
        if rtype == 1 and length == 4:
            out.append(socket.inet_ntoa(reply[at:at + 4]))
        at += length
    return out


class Knot:
    def __init__(self, work):
        self.port = free_port()
        self.secret = base64.b64encode(os.urandom(32)).decode()
        with open(os.path.join(work, "zone"), "w") as f:
            f.write("$ORIGIN example.org.\n$TTL 300\n"
                    "@ SOA ns.example.org. hostmaster.example.org. 1 3600 600 86400 300\n"
                    "@ NS ns.example.org.\nns A 192.0.2.53\n")
        conf = os.path.join(work, "knot.conf")
        with open(conf, "w") as f:
            f.write("server:\n    rundir: \"%s\"\n    listen: 127.0.0.1@%d\n"
                    "    udp-workers: 1\n    tcp-workers: 1\n    background-workers: 1\n"
                    "database:\n    storage: \"%s\"\n"
                    "log:\n  - target: stderr\n    any: warning\n"
                    "key:\n  - id: %s\n    algorithm: hmac-sha256\n    secret: %s\n"
                    "acl:\n  - id: update\n    key: %s\n    action: update\n"
                    "zone:\n  - domain: %s\n    storage: \"%s\"\n    file: zone\n"
                    "    zonefile-sync: -1\n    journal-content: none\n    acl: update\n"
                    % (work, self.port, work, KEY, self.secret, KEY, ZONE, work))
        self.process = subprocess.Popen(["/usr/sbin/knotd", "-c", conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.connect(("127.0.0.1", self.port))
        self.ident = 0
        deadline = time.monotonic() + 10
        while self.lookup(ZONE, wait=0.1) is None:
            if time.monotonic() > deadline:
                raise SystemExit("knotd did not answer")

    def lookup(self, name=NAME, wait=1.0):
        """The A records at name, or None without an answer within wait."""
        self.ident = (self.ident + 1) & 0xFFFF
        self.socket.send(a_query(name, self.ident))
        self.socket.settimeout(wait)
        try:
            while True:
                reply = self.socket.recv(4096)
                if struct.unpack(">H", reply[:2])[0] == self.ident:
                    return a_records(reply)
        except (socket.timeout, ConnectionRefusedError):  # not listening yet
            return None

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def run_until(argv, knot, address, env, cwd=None, stdin=None):
    """Seconds from launch until address reads back, and the peak memory (KiB)."""
    # Through GNU time: the ru_maxrss this script would see of its own child
    # counts this script's pages at the fork.
    peak_file = os.path.join(tempfile.gettempdir(), "quorvel-dns-bench-peak-%d" % os.getpid())
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, cwd=cwd,
                               env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    if stdin is not None:
        process.stdin.write(stdin.encode())
    process.stdin.close()
    took = None
    deadline = start + 30
    while took is None and time.monotonic() < deadline:
        if knot.lookup(wait=0.2) == [address]:
            took = time.monotonic() - start
        else:
            time.sleep(0.002)  # leaves the CPU to the side measured
    process.wait(timeout=30)
    if took is None:
        raise SystemExit("%s never published %s: %s"
                         % (argv[0], address, process.stderr.read().decode(errors="replace")))
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    os.remove(peak_file)
    return took, peak


class Bench:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.knot = Knot(work)
        self.page = CheckPage(addresses=["203.0.113.1"], path="/ip")
        self.ftp = FtpServer("bench", "bench-password")
        self.count = 0
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": work,
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": work,
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none"),
                    "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none")}

    def address(self):
        self.count += 1
        return "203.0.113.%d" % (self.count % 250 + 1)

    def once(self):
        address = self.address()
        d = os.path.join(self.work, "p%d" % self.count)
        os.makedirs(d)
        shutil.copy(self.binary, d)
        with open(os.path.join(d, "quorvel.cfg"), "w", newline="") as cfg:
            cfg.write("[HTTP]\r\nRemote file=%s\r\nAddress family=IPv4\r\n"
                      "[FTP]\r\nDomain Name=%s\r\nLogin=bench\r\nPassword=bench-password\r\n"
                      "FTP directory=ip\r\n[DNS update]\r\nServer=127.0.0.1:%d\r\nZone=%s\r\nName=%s\r\n"
                      "Key name=%s\r\nKey secret=%s\r\n[Settings]\r\nTTimer= 60\r\n"
                      % (self.page.url, self.ftp.host, self.knot.port, ZONE, NAME, KEY,
                         self.knot.secret))
        os.chmod(os.path.join(d, "quorvel.cfg"), 0o600)
        self.page.addresses = [address]
        return run_until([os.path.join(d, "quorvel"), "--once"], self.knot, address, self.env,
                         cwd=d)

    def tool(self):
        address = self.address()
        # The key goes on standard input, never on a command line.
        script = ("server 127.0.0.1 %d\nzone %s\nkey hmac-sha256:%s %s\n"
                  "update delete %s. A\nupdate add %s. 60 A %s\nsend\nquit\n"
                  % (self.knot.port, ZONE, KEY, self.knot.secret, NAME, NAME, address))
        return run_until(["/usr/bin/knsupdate"], self.knot, address, self.env, stdin=script)

    def close(self):
        self.page.close()
        self.ftp.close()
        self.knot.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-dns-bench-")
    bench = Bench(os.path.abspath(options.binary), work)
    once, tool, differences = [], [], []
    try:
        for round_ in range(options.rounds):
            if round_ % 2 == 0:
                o, t = bench.once(), bench.tool()
            else:
                t = bench.tool()
                o = bench.once()
            once.append(o)
            tool.append(t)
            differences.append(o[0] - t[0])
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)
    print("| DNS update (TSIG), launch to read-back, %d rounds | median | peak memory |"
          % options.rounds)
    print("|---|---|---|")
    print("| `quorvel --once` (check page, FTP file, update) | %.1f ms | %.1f MiB |"
          % (1000 * statistics.median(x[0] for x in once),
             statistics.median(x[1] for x in once) / 1024))
    print("| knsupdate, update only | %.1f ms | %.1f MiB |"
          % (1000 * statistics.median(x[0] for x in tool),
             statistics.median(x[1] for x in tool) / 1024))
    print("| difference, paired | %.1f ms | |" % (1000 * statistics.median(differences)))


if __name__ == "__main__":
    main()
