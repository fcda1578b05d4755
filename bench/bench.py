"""Whole-program benchmarks of quorvel on loopback; prints one Markdown table.

Run through bench/run.sh, which builds and installs what is missing. Every
comparison is measured in the same run, the two sides taking turns, and the
median of the rounds is shown.
"""

import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "drills"))

import harness  # noqa: E402
from harness import CheckPage, FtpServer, Program, config_text, wait_until  # noqa: E402

LOGIN = "bench"
PASSWORD = "bench-Pw-4471"
MINIMUM_FTP = ["USER", "PASS", "CWD", "TYPE", "PORT/EPRT", "STOR", "QUIT"]

rows = []
notes = []


def row(item, what, ours, other, ratio, target, met):
    rows.append((item, what, ours, other, ratio, target, met))


def median(values):
    return statistics.median(values) if values else float("nan")


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def address(n):
    return "198.51.100.%d" % (n % 250 + 1)


class Bench:
    def __init__(self, args):
        self.args = args
        self.binary = os.path.abspath(args.binary)
        self.floor = os.path.abspath(args.floor)
        self.page = CheckPage(addresses=(address(0),))
        self.ftp = FtpServer(LOGIN, PASSWORD)
        self.counter = 1
        self.work = tempfile.mkdtemp(prefix="quorvel-bench-")
        self.env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        self.env.update({"QT_QPA_PLATFORM": "offscreen", "LC_ALL": "C", "TZ": "UTC",
                         "XDG_RUNTIME_DIR": os.path.join(self.work, "xdg")})
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

    def close(self):
        self.page.close()
        self.ftp.close()
        shutil.rmtree(self.work, ignore_errors=True)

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

    # -- 1 and 6: launch to publication, FTP commands -------------------------

    def launch_to_publication(self):
        rounds = self.args.rounds
        ours, inadyn, inadyn_exit, floor = [], [], [], []
        sessions = []
        p = self.program(known="192.0.2.1")
        conf_dir = os.path.join(self.work, "inadyn")
        os.makedirs(conf_dir)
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
        for r in range(rounds):
            # Ours: a fresh address, Auto start on; done when the file stands
            # complete on the FTP server.
            a = self.fresh_address()
            p.write("IP_Actu.php", "192.0.2.1\r\n")
            seen = len(self.ftp.received)
            n_sessions = len(self.ftp.sessions)
            p.start()
            got = wait_until(lambda: [x for x in self.ftp.received[seen:]
                                      if x[2] == (a + "\r\n").encode()], 30)
            if got:
                ours.append(got[0][0] - p.started_at)
                sessions.append(self.ftp.sessions[n_sessions:])
            p.stop()

            # inadyn: fetch the same check page, send the update; a new cache
            # each time so that it always updates.
            a = self.fresh_address()
            cache = tempfile.mkdtemp(dir=conf_dir)
            seen = len(self.page.updates)
            t0 = time.monotonic()
            proc = subprocess.run(["inadyn", "--once", "--foreground", "--no-pidfile",
                                   "--cache-dir=" + cache, "-f", conf, "-l", "err"],
                                  env=self.env, capture_output=True, timeout=60)
            t1 = time.monotonic()
            ups = [u for u in self.page.updates[seen:] if a in u[1]]
            if proc.returncode == 0 and ups:
                inadyn.append(ups[0][0] - t0)
                inadyn_exit.append(t1 - t0)

            # The floor: start-up of a bare Qt tray program to its event loop.
            t0 = time.monotonic()
            subprocess.run([self.floor, "--quit"], env=self.env, capture_output=True, timeout=60)
            floor.append(time.monotonic() - t0)
        p.cleanup()

        if not ours:
            row("1", "launch to publication", "FAILED: no publication", "", "", "", "no")
        else:
            o, i, fl = median(ours), median(inadyn), median(floor)
            row("1", "launch to publication (Auto start, fresh address)", ms(o),
                "inadyn %s (to exit %s)" % (ms(i), ms(median(inadyn_exit))), "%.2f" % (o / i), "", "")
            row("1", "bare Qt tray program's own start-up", ms(fl), "", "", "", "")
            row("1", "launch to publication less Qt start-up", ms(o - fl), "inadyn %s" % ms(i),
                "%.2f" % ((o - fl) / i), "<= 1.00", "yes" if o - fl <= i else "NO")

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
        row("2", "CPU of a check, no change (x%s clock, %d-s runs)" % (speed, seconds), ms(s),
            "", "", "< 2 ms", "yes" if s < 0.002 else "NO")
        row("2", "CPU of a check with change + upload", ms(c), "", "", "", "")

        # The same without a faked clock: a launch with Auto start (one check,
        # no change) less a launch without, both stopped after the same time.
        diffs_on, diffs_off = [], []
        a = address(240)
        self.page.addresses = [a]
        for r in range(self.args.rounds * 2):
            for auto, out in (("Vrai", diffs_on), ("Faux", diffs_off)):
                p = self.program(start_auto=auto, known=a)
                p.start()
                time.sleep(0.6)
                p.stop()
                out.append(p.cpu_seconds())
                p.cleanup()
        d = median(diffs_on) - median(diffs_off)
        row("2", "check at launch, no change: CPU(Auto start) - CPU(without)", ms(d),
            "launch %s" % ms(median(diffs_off)), "", "< 2 ms", "yes" if d < 0.002 else "NO")

    # -- 3: at rest ------------------------------------------------------------

    def at_rest(self):
        seconds = self.args.rest_seconds
        a = self.fresh_address()
        p = self.program(ttimer="60", known=a)
        p.start()
        floor = subprocess.Popen([self.floor], env=self.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        time.sleep(2)
        fl = Program.__new__(Program)
        fl.proc = floor
        c0, s0 = p.live_cpu()
        f0, fs0 = fl.live_cpu()
        t0 = time.monotonic()
        time.sleep(seconds)
        c1, s1 = p.live_cpu()
        f1, fs1 = fl.live_cpu()
        dt = time.monotonic() - t0
        ticking = p.alive()
        p.stop()
        floor.terminate()
        floor.wait(10)
        p.cleanup()
        per_hour = (c1 - c0) * 3600 / dt
        row("3", "CPU at rest, 1-s tick running (%d s, scaled)" % seconds,
            "%.3f s/h" % per_hour, "floor %.3f s/h" % ((f1 - f0) * 3600 / dt), "", "< 1 s/h",
            "yes" if per_hour < 1 and ticking else "NO")
        row("3", "wake-ups per second (context switches, /proc)", "%.2f /s" % ((s1 - s0) / dt),
            "floor %.2f /s" % ((fs1 - fs0) / dt), "", "", "")

    # -- 4: memory -------------------------------------------------------------

    def memory(self):
        ours_rss, ours_hwm, floor_rss, floor_hwm = [], [], [], []
        a = self.fresh_address()
        for r in range(self.args.rounds):
            p = self.program(known=a)
            p.start()
            wait_until(lambda: p.log_entries(), 20)
            time.sleep(1)
            ours_rss.append(p.status("VmRSS"))
            ours_hwm.append(p.status("VmHWM"))
            p.stop()
            p.cleanup()
            fl = Program.__new__(Program)
            fl.proc = subprocess.Popen([self.floor], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(1.3)
            floor_rss.append(fl.status("VmRSS"))
            floor_hwm.append(fl.status("VmHWM"))
            fl.proc.terminate()
            fl.proc.wait(10)
        o, f = median(ours_rss), median(floor_rss)
        oh, fh = median(ours_hwm), median(floor_hwm)
        row("4", "VmRSS after start-up", "%d kB" % o, "floor %d kB" % f, "%.2f" % (o / f),
            "<= 1.20", "yes" if o <= 1.2 * f else "NO")
        row("4", "VmHWM after start-up", "%d kB" % oh, "floor %d kB" % fh, "%.2f" % (oh / fh),
            "<= 1.20", "yes" if oh <= 1.2 * fh else "NO")

        if not harness.have_faketime():
            row("4", "memory over 100 checks", "skipped: libfaketime missing", "", "", "", "")
            return
        # 100 checks, each a change with an upload and two log entries' worth of text.
        self.page.addresses = [address(10), address(11)]
        p = self.program(ttimer="1", known=address(12))
        n0 = self.page.count()
        p.start(speed=self.args.memory_speed)
        samples = {}
        real_interval = 60 / float(self.args.memory_speed)
        for target in (10, 100):
            if not wait_until(lambda: self.page.count() - n0 >= target + 1,
                              20 + 3 * target * real_interval, 0.02):
                row("4", "memory over 100 checks", "FAILED: %d checks seen" %
                    (self.page.count() - n0), "", "", "", "no")
                p.stop()
                p.cleanup()
                return
            time.sleep(0.05)
            samples[target] = (p.status("VmRSS"), p.status("VmHWM"), self.page.count() - n0)
        checks = samples[100][2]
        published = p.log_entries().count("Transfert OK")
        p.stop()
        p.cleanup()
        grow = samples[100][0] - samples[10][0]
        row("4", "VmRSS / VmHWM after %d checks (%d published; x%s clock)" %
            (checks - 1, published, self.args.memory_speed),
            "%d / %d kB" % samples[100][:2], "after 10: %d / %d kB" % samples[10][:2],
            "%.2f" % (samples[100][0] / f), "flat", "yes" if grow <= 256 else "NO (+%d kB)" % grow)

    # -- 5: a failed check -----------------------------------------------------

    def failed_check(self):
        if shutil.which("strace") is None:
            row("5", "failed check", "skipped: strace missing", "", "", "", "")
            return
        port = harness.closed_port()
        times = []
        for r in range(self.args.rounds):
            p = self.program(url="http://127.0.0.1:%d/ip" % port, known=address(1))
            trace = os.path.join(p.parent, "trace")
            env = dict(self.env)
            proc = subprocess.Popen(["strace", "-f", "-ttt", "-e", "trace=connect,openat",
                                     "-o", trace, p.exe], env=env, cwd=p.parent,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.proc = proc
            wait_until(lambda: "Erreur HTTP" in p.log_entries(), 30)
            # Stop the traced program itself; strace ends with it.
            try:
                with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                    for child in f.read().split():
                        os.kill(int(child), 15)
                proc.wait(20)
            except (OSError, subprocess.TimeoutExpired):
                proc.kill()
                proc.wait(10)
            start = end = None
            with open(trace) as f:
                for line in f:
                    m = re.match(r"\d+\s+(\d+\.\d+)\s+(\w+)\((.*)", line)
                    if not m:
                        continue
                    t, call, rest = float(m.group(1)), m.group(2), m.group(3)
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
                ms(t), "", "", "< 10 ms", "yes" if t < 0.010 else "NO")
        else:
            row("5", "failed check", "FAILED: no error entry seen", "", "", "", "no")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--cost-rounds", type=int, default=3)
    ap.add_argument("--speed", default="120", help="libfaketime speed-up for the check cost")
    ap.add_argument("--faked-seconds", type=int, default=12)
    ap.add_argument("--memory-speed", default="240")
    ap.add_argument("--rest-seconds", type=int, default=60)
    ap.add_argument("--only", default="1,2,3,4,5")
    args = ap.parse_args()

    b = Bench(args)
    try:
        steps = {"1": b.launch_to_publication, "2": b.check_cost, "3": b.at_rest,
                 "4": b.memory, "5": b.failed_check}
        for key in args.only.split(","):
            print("measuring %s ..." % key, file=sys.stderr, flush=True)
            steps[key]()
    finally:
        b.close()

    print("Quorvel benchmarks, %s, nproc %d, %d rounds (medians)\n" %
          (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), os.cpu_count(), args.rounds))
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
