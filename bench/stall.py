#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two figures of a check that hangs: the longest event-loop stall, and the
time from SIGTERM to the end of the process.

The real program runs on a private X server (Xvfb) with its console shown
and Auto start on, against a loopback check page that reads the request and
never answers. While that check hangs, bench/stall/stall_probe pings the
console window every 5 ms with the window manager's _NET_WM_PING, which Qt
answers from its GUI event loop; the longest answer time is the longest time
an event waited for the loop. Then SIGTERM: the time until the process has
ended (exit status and the settings file are checked too).

    bench/stall.py [--binary build/bin/quorvel] [--probe build/bench/stall_probe]
                   [--rounds 5] [--probe-seconds 3]

Targets: stall <= 50 ms, exit <= 1 s. Prints a small table.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "drills"))

from harness import CheckPage, FtpServer, Program, config_text, wait_until  # noqa: E402


def start_xvfb():
    """A private X server; returns (process, display)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 10
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        raise SystemExit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def one_round(args, display, page, ftp, mode):
    page.mode = mode
    program = Program(args.binary)
    try:
        program.write("quorvel.cfg", config_text(page.url, ftp.host, "webuser", "pw",
                                                 ttimer="60", minimize="Faux"))
        settings_before = os.stat(program.cfg).st_mtime_ns
        program.start(extra_env={"QT_QPA_PLATFORM": "xcb", "DISPLAY": display})
        before = page.count()
        if not wait_until(lambda: page.count() > before, 10):
            raise SystemExit("the program never asked the check page")
        probe = subprocess.run([args.probe, "--pid", str(program.proc.pid), "--for-ms", str(args.probe_seconds * 1000),
                                "--every-ms", "5"], capture_output=True, text=True,
                               env=dict(os.environ, DISPLAY=display),
                               timeout=args.probe_seconds + 30)
        figures = dict(part.split("=") for part in probe.stdout.split())
        answered = int(figures.get("answered", 0))
        pings = int(figures.get("pings", 0))
        # A ping never answered waited the whole probe time at least.
        stall = float(figures["max_ms"]) if answered == pings and pings else \
            args.probe_seconds * 1000.0
        # The hanging check is still the only one, and still running.
        still_hanging = mode != "hang" or (page.count() == before + 1 and program.alive())

        sent = time.monotonic()
        program.signal(signal.SIGTERM)
        code = program._reap(30)
        exit_s = time.monotonic() - sent
        if code is None:
            program.kill()
        saved = os.stat(program.cfg).st_mtime_ns != settings_before
        return {"stall_ms": stall, "pings": pings, "answered": answered,
                "median_ms": float(figures.get("median_ms", "nan")), "exit_s": exit_s,
                "status": code, "saved": saved, "hanging": still_hanging}
    finally:
        program.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "bin", "quorvel"))
    parser.add_argument("--probe", default=os.path.join(HERE, "..", "build", "bench",
                                                        "stall_probe"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--probe-seconds", type=int, default=3)
    args = parser.parse_args()
    if shutil.which("Xvfb") is None:
        raise SystemExit("Xvfb is needed (scripts/deps.sh --bench installs it)")

    xvfb, display = start_xvfb()
    page = CheckPage(mode="hang")
    ftp = FtpServer("webuser", "pw")
    rounds = []
    try:
        # The loop's own figure with nothing to wait for, for comparison.
        idle = one_round(args, display, page, ftp, "ok")
        for _ in range(args.rounds):
            rounds.append(one_round(args, display, page, ftp, "hang"))
    finally:
        page.close()
        ftp.close()
        xvfb.terminate()
        xvfb.wait(timeout=10)

    stalls = [r["stall_ms"] for r in rounds]
    exits = [r["exit_s"] for r in rounds]
    ok = all(r["status"] == 0 and r["saved"] and r["hanging"] for r in rounds)
    print("| measurement (%d rounds, check page hanging) | median | worst | target | met |"
          % len(rounds))
    print("|---|---|---|---|---|")
    print("| longest event-loop stall (_NET_WM_PING every 5 ms, %d s) | %.1f ms | %.1f ms "
          "| <= 50 ms | %s |" % (args.probe_seconds, statistics.median(stalls), max(stalls),
                                 "yes" if max(stalls) <= 50 else "NO"))
    print("| for comparison: the same with the check done, nothing running | %.1f ms | | | |"
          % idle["stall_ms"])
    print("| SIGTERM to process end | %.0f ms | %.0f ms | <= 1 s | %s |"
          % (statistics.median(exits) * 1000, max(exits) * 1000,
             "yes" if max(exits) <= 1.0 and ok else "NO"))
    print("rounds: " + "; ".join(
        "stall %.1f ms (%d/%d answered, median %.2f ms), exit %.0f ms, status %s, saved %s, %s"
        % (r["stall_ms"], r["answered"], r["pings"], r["median_ms"], r["exit_s"] * 1000,
           r["status"], r["saved"], r["hanging"] and "while hanging" or "NOT hanging")
        for r in rounds))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
