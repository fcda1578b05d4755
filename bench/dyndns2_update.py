#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a dyndns2 publication costs: `quorvel --once` publishing a new address
(the check page, the FTP file, then the dyndns2 update) beside the curl
command-line tool sending the same dyndns2 update, against the same loopback
provider over TLS with a CA of its own (tests/fixtures/dyndns2_server.py).
Times from launch until the provider has the request (its log line), the
sides taking turns in an order that alternates from round to round, and each
process's peak resident memory (GNU time's). Prints a Markdown table of
medians, with the median of the rounds' ratios (paired).

    bench/dyndns2_update.py --binary build/bin/quorvel [--rounds 21]

The password reaches neither side's command line: the provider takes it from
its environment, curl from a config on its standard input.
"""

import argparse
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
from loopback import CheckPage, FtpServer  # noqa: E402

LOGIN = "dynuser"
PASSWORD = "bench-dyn-pw"


def openssl(*args):
    subprocess.run(["/usr/bin/openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_pki(work):
    ca, ca_key = os.path.join(work, "ca.crt"), os.path.join(work, "ca.key")
    crt, key = os.path.join(work, "server.crt"), os.path.join(work, "server.key")
    csr, ext = os.path.join(work, "server.csr"), os.path.join(work, "server.ext")
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-days", "2", "-subj", "/CN=bench CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-keyout", ca_key, "-out", ca)
    openssl("req", "-new", *curve, "-subj", "/CN=bench server", "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-set_serial", "2",
            "-days", "2", "-extfile", ext, "-out", crt)
    return ca, crt, key


class Provider:
    def __init__(self, work, crt, key):
        self.log = os.path.join(work, "requests.log")
        env = dict(os.environ, QUORVEL_TEST_DYNDNS2_PASSWORD=PASSWORD)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FIXTURES, "dyndns2_server.py"), "--cert", crt,
             "--key", key, "--login", LOGIN, "--script", os.path.join(work, "script"),
             "--log", self.log], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.port = int(self.process.stdout.readline())
        self.url = "https://127.0.0.1:%d" % self.port

    def has(self, address):
        try:
            with open(self.log) as f:
                return any("myip=%s\t" % address in line and "\tok\t" in line for line in f)
        except FileNotFoundError:
            return False

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def run_until(argv, provider, address, stdin_bytes=None, **popen):
    """(seconds from launch until the provider has address, peak RSS in kB).

    Through GNU time: the ru_maxrss this script would see of its own child
    counts this Python process's pages from before the exec."""
    memory = tempfile.NamedTemporaryFile(prefix="quorvel-rss-", delete=False)
    memory.close()
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memory.name] + argv,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, **popen)
    if stdin_bytes:
        child.stdin.write(stdin_bytes)
    child.stdin.close()
    took = None
    while took is None:
        if provider.has(address):
            took = time.monotonic() - start
            break
        if child.poll() is not None and not provider.has(address):
            raise SystemExit("%s ended without the update: %s"
                             % (argv[0], child.stderr.read().decode(errors="replace")))
        time.sleep(0.0005)
    child.wait(timeout=60)
    with open(memory.name) as f:
        peak = int(f.read().split()[-1])
    os.unlink(memory.name)
    return took, peak


class Bench:
    def __init__(self, binary, work):
        self.binary, self.work = binary, work
        self.ca, crt, key = make_pki(work)
        self.provider = Provider(work, crt, key)
        self.page = CheckPage(addresses=["203.0.113.1"], path="/ip")
        self.ftp = FtpServer("webuser", "ftp-pw", directory="www")
        self.count = 0
        self.env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": work,
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": work,
                    "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none"),
                    "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(work, "none")}

    def address(self):
        self.count += 1
        return "198.51.100.%d" % (self.count % 250 + 1) if self.count % 2 else \
            "203.0.113.%d" % (self.count % 250 + 1)

    def once(self):
        address = self.address()
        d = os.path.join(self.work, "p%d" % self.count)
        os.makedirs(d)
        shutil.copy(self.binary, d)
        modules = os.path.join(os.path.dirname(self.binary), "quorvel-modules")
        if os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(d, "quorvel-modules"))
        with open(os.path.join(d, "quorvel.cfg"), "w", newline="") as cfg:
            cfg.write("[HTTP]\r\nRemote file=http://127.0.0.1:%d/ip\r\n[FTP]\r\n"
                      "Domain Name=%s\r\nLogin=webuser\r\nPassword=ftp-pw\r\n"
                      "FTP directory=www\r\n[Settings]\r\nTTimer= 60\r\n[Dyndns2]\r\n"
                      "Server=%s\r\nHostname=home.example.org\r\nLogin=%s\r\nPassword=%s\r\n"
                      "CA file=%s\r\n"
                      % (self.page.port, self.ftp.host, self.provider.url, LOGIN, PASSWORD,
                         self.ca))
        self.page.addresses = [address]
        return run_until([os.path.join(d, "quorvel"), "--once"], self.provider, address,
                         cwd=d, env=self.env)

    def curl(self):
        address = self.address()
        url = "%s/nic/update?hostname=home.example.org&myip=%s" % (self.provider.url, address)
        config = ('user = "%s:%s"\n' % (LOGIN, PASSWORD)).encode()
        return run_until(["/usr/bin/curl", "-sS", "--cacert", self.ca, "-K", "-", "-A",
                          "bench - curl - 1", "-o", "/dev/null", url], self.provider, address,
                         stdin_bytes=config, env=self.env)

    def close(self):
        self.provider.close()
        self.page.close()
        self.ftp.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-dyndns2-bench-")
    bench = Bench(os.path.abspath(options.binary), work)
    once, tool, ratios, once_rss, tool_rss = [], [], [], [], []
    try:
        for round_ in range(options.rounds):
            if round_ % 2 == 0:
                o, c = bench.once(), bench.curl()
            else:
                c = bench.curl()
                o = bench.once()
            once.append(o[0])
            once_rss.append(o[1])
            tool.append(c[0])
            tool_rss.append(c[1])
            ratios.append(o[0] / c[0])
    finally:
        bench.close()
        shutil.rmtree(work, ignore_errors=True)
    print("| dyndns2 update over TLS, %d rounds | median | peak memory |" % options.rounds)
    print("|---|---|---|")
    print("| `quorvel --once` (check page, FTP file, dyndns2), launch to the provider's "
          "request | %.1f ms | %d kB |"
          % (1000 * statistics.median(once), statistics.median(once_rss)))
    print("| curl tool, the same update alone | %.1f ms | %d kB |"
          % (1000 * statistics.median(tool), statistics.median(tool_rss)))
    print("| ratio, paired | %.2f | %.2f |"
          % (statistics.median(ratios), statistics.median(once_rss) / statistics.median(tool_rss)))


if __name__ == "__main__":
    main()
