#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a publication over SFTP costs: `quorvel --once` (the check page, then
the upload of IP_Actu.php over SFTP with a key) beside the curl command-line
tool uploading the same file to the same place, against OpenSSH's sshd on
loopback (tests/fixtures/secure_servers.py), the host key already pinned on
both sides (the program's known_hosts, curl's --hostpubsha256), the file
already on the server, the sides taking turns in an order that alternates
from round to round. Also counts the SSH sessions (sshd's "Accepted" lines)
of each --once. Prints a Markdown table; medians, and the median of the
rounds' ratios (paired).

    bench/sftp_upload.py --binary build/bin/quorvel [--rounds 21]
"""

import argparse
import base64
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")
sys.path.insert(0, FIXTURES)
from loopback import CheckPage  # noqa: E402

USER = "root" if os.geteuid() == 0 else os.environ.get("USER", "")


def keygen(path):
    subprocess.run(["/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path],
                   check=True)


def sha256_of_public_key(path):
    with open(path) as f:
        blob = base64.b64decode(f.read().split()[1])
    return base64.b64encode(hashlib.sha256(blob).digest()).decode()


class Sshd:
    def __init__(self, work):
        self.log = os.path.join(work, "sshd.log")
        self.start = os.path.join(work, "start")
        os.makedirs(os.path.join(self.start, "www"))
        self.host_key = os.path.join(work, "host")
        keygen(self.host_key)
        os.chmod(self.host_key, 0o600)
        self.user_key = os.path.join(work, "user")
        keygen(self.user_key)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "secure_servers.py"), "sshd",
             "--host-key", self.host_key, "--authorized-keys", self.user_key + ".pub",
             "--start-dir", self.start, "--log", self.log, "--umask", "077"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())

    def sessions(self):
        with open(self.log, errors="replace") as f:
            return sum(line.startswith("Accepted publickey for ") for line in f)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


class Bench:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        self.page = CheckPage(addresses=["203.0.113.1"], path="/ip")
        self.sshd = Sshd(work)
        self.count = 0
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": work,
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": work,
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none"),
                    "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none")}
        self.pins = None
        self.upload = os.path.join(work, "IP_Actu.php")
        with open(self.upload, "w", newline="") as f:
            f.write("203.0.113.1\r\n")
        # The first contact pins the host key; every round after uses the pin.
        self.once()
        self.pins = os.path.join(self.last, "quorvel known_hosts")

    def program(self):
        self.count += 1
        d = os.path.join(self.work, "p%d" % self.count)
        os.makedirs(d)
        shutil.copy(self.binary, d)
        modules = os.path.join(os.path.dirname(self.binary), "quorvel-modules")
        if os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(d, "quorvel-modules"))
        with open(os.path.join(d, "quorvel.cfg"), "w", newline="") as cfg:
            cfg.write("[HTTP]\r\nRemote file=http://127.0.0.1:%d/ip\r\n[FTP]\r\n"
                      "Domain Name=sftp://127.0.0.1:%d\r\nLogin=%s\r\nKey file=%s\r\n"
                      "FTP directory=www\r\n[Settings]\r\nTTimer= 60\r\n"
                      % (self.page.port, self.sshd.port, USER, self.sshd.user_key))
        if self.pins:
            shutil.copy(self.pins, os.path.join(d, "quorvel known_hosts"))
        self.page.addresses = ["203.0.113.%d" % (self.count % 250 + 1)]
        self.last = d
        return d

    def once(self):
        """(seconds, SSH sessions) of one --once that publishes a new address."""
        d = self.program()
        before = self.sshd.sessions()
        start = time.monotonic()
        r = subprocess.run([os.path.join(d, "quorvel"), "--once"], cwd=d, env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        took = time.monotonic() - start
        if r.returncode != 0:
            raise SystemExit("--once exited %d: %s" % (r.returncode, r.stderr.decode()))
        return took, self.sshd.sessions() - before

    def curl(self):
        url = "sftp://127.0.0.1:%d/~/www/IP_Actu.php" % self.sshd.port
        start = time.monotonic()
        subprocess.run(["/usr/bin/curl", "-sS", "-u", USER + ":", "--key", self.sshd.user_key,
                        "--pubkey", self.sshd.user_key + ".pub", "--hostpubsha256",
                        sha256_of_public_key(self.sshd.host_key + ".pub"), "-T", self.upload,
                        url], env=self.env, check=True, timeout=60)
        return time.monotonic() - start

    def close(self):
        self.sshd.close()
        self.page.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-sftp-bench-")
    bench = Bench(os.path.abspath(options.binary), work)
    once, tool, ratios, sessions = [], [], [], []
    try:
        for round_ in range(options.rounds):
            if round_ % 2 == 0:
                (o, s), c = bench.once(), bench.curl()
            else:
                c = bench.curl()
                o, s = bench.once()
            once.append(o)
            tool.append(c)
            ratios.append(o / c)
            sessions.append(s)
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)
    print("| SFTP, key log-in, %d rounds | median |" % options.rounds)
    print("|---|---|")
    print("| `quorvel --once` (check page + upload) | %.1f ms |" % (1000 * statistics.median(once)))
    print("| curl tool, upload only | %.1f ms |" % (1000 * statistics.median(tool)))
    print("| ratio, paired (target at most 1.2) | %.2f |" % statistics.median(ratios))
    print("| SSH sessions per --once | %s |" % ", ".join(sorted({str(s) for s in sessions})))


if __name__ == "__main__":
    main()
