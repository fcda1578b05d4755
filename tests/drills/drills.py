# SPDX-License-Identifier: GPL-3.0-or-later
"""Fault drills: the real quorvel against kills, bad peers and hostile files.

    /usr/bin/python3 tests/drills/drills.py --binary build/bin/quorvel [--full]

The default is the bounded version CTest runs (a few minutes at most); --full
runs 200 kills and more rounds. With libfaketime the program's clock runs
fast, so its one-minute checks and its 60-s network bounds pass in about a
second; without it the drills that need them are skipped with a message.
Prints a table and exits non-zero when any drill fails.
"""

import argparse
import os
import random
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import CheckPage, FtpServer, Program, config_text, wait_until  # noqa: E402

LOGIN = "drill"
PASSWORD = "Dr1ll-S3cret-Pw-58213"
NETWORK_CAP = 60  # the program's overall cap per transfer, in seconds

results = []  # (drill, runs, passed, checked, failures)
programs = []  # every program directory, for the secrets drill
extra_outputs = []  # server-side files and other outputs to scan


def address(n):
    return "198.51.100.%d" % (n % 250 + 1)


class Drill:
    def __init__(self, name, checked):
        self.name, self.checked = name, checked
        self.runs = self.passed = 0
        self.failures = []
        self.skipped = None

    def run(self, ok, why=""):
        self.runs += 1
        if ok:
            self.passed += 1
        elif len(self.failures) < 5:
            self.failures.append(why)
        return ok

    def done(self):
        results.append(self)


class Context:
    def __init__(self, args):
        self.args = args
        self.binary = os.path.abspath(args.binary)
        self.speed = None if args.no_faketime or not harness.have_faketime() else args.speed
        self.page = CheckPage()
        self.ftp = FtpServer(LOGIN, PASSWORD)
        self.counter = 10

    def fresh(self):
        self.counter += 1
        return address(self.counter)

    def program(self, name="prog", parent=None, **cfg):
        p = Program(self.binary, parent=parent, name=name)
        programs.append(p)
        p.write("quorvel.cfg", config_text(self.page.url, self.ftp.host, LOGIN, PASSWORD, **cfg))
        return p

    def real(self, fake_seconds):
        """Real seconds that fake_seconds of the program's clock take."""
        return fake_seconds / float(self.speed) if self.speed else fake_seconds

    def published(self, a, since):
        return [x for x in self.ftp.received[since:] if harness.stored_as(x[2], a)]


# ---------------------------------------------------------------------------
# Kill -9 during writes


def shape(cfg):
    """Comment count, and section and key names in order, of a settings file."""
    lines = cfg.split(b"\r\n")
    return (sum(1 for l in lines if l.startswith(b";")),
            [l.split(b"=")[0] for l in lines if l and not l.startswith(b";")])


def drill_kills(ctx):
    d = Drill("kill -9 during writes",
              "after each kill IP_Actu.php is the old or new address and quorvel.cfg the old "
              "or new bytes, whole; every 10th start afterwards publishes and exits 0")
    kills = 200 if ctx.args.full else ctx.args.kills
    ctx.page.mode = "ok"
    ctx.ftp.mode = "ok"
    p = ctx.program(name="kills", ttimer="1")
    # A large comment block makes every settings write take a while, so that
    # kills land inside writes, not only between them.
    base = config_text(ctx.page.url, ctx.ftp.host, LOGIN, PASSWORD, ttimer="1")
    filler = "".join("; comment line %06d kept by every save\r\n" % i for i in range(40000))
    cfg0 = (filler + base).encode()
    p.write("quorvel.cfg", cfg0)

    def clean_start(label):
        a = ctx.fresh()
        ctx.page.addresses = [a]
        seen = len(ctx.ftp.received)
        p.start()
        ok = bool(wait_until(lambda: ctx.published(a, seen), 30))
        ok = wait_until(lambda: "Transfert OK" in p.log_entries()[-2:], 10) and ok
        code = p.stop()
        # A start removes the temp copies that kills left (they hold the password).
        left = [n for n in os.listdir(p.dir) if ".tmp-" in n]
        ok = ok and not left
        return d.run(ok and code == 0, "%s: published=%s exit=%s temps=%s" %
                     (label, ok, code, left)), \
            time.monotonic() - p.started_at

    ok, took = clean_start("first start")
    cfg1 = p.read("quorvel.cfg")
    window = max(0.05, min(took, 2.0))
    rng = random.Random(ctx.args.seed)
    lines_ok = set(cfg0.split(b"\r\n")) | set((cfg1 or b"").split(b"\r\n"))
    stale = set()
    for i in range(kills):
        before_addr = p.read("IP_Actu.php")
        before_cfg = p.read("quorvel.cfg")
        a = ctx.fresh()
        ctx.page.addresses = [a]
        p.start()
        time.sleep(rng.uniform(0, window))
        if rng.random() < 0.5:
            # Into the shut-down save.
            p.signal(signal.SIGTERM)
            time.sleep(rng.uniform(0, 0.03))
        p.kill()
        addr = p.read("IP_Actu.php")
        cfg = p.read("quorvel.cfg")
        addr_ok = addr in (before_addr, (a + "\r\n").encode())
        # Whole: the same bytes as before or after a save, or else (a kill
        # between two key writes of one save) every line an old or new one,
        # with the same comments, sections and keys in the same order.
        cfg_ok = cfg in (before_cfg, cfg0, cfg1) or (
            cfg is not None and cfg.endswith(b"\r\n") and set(cfg.split(b"\r\n")) <= lines_ok
            and shape(cfg) == shape(cfg0))
        d.run(addr_ok and cfg_ok, "kill %d: address %r, settings %s bytes" %
              (i, addr, None if cfg is None else len(cfg)))
        stale |= {n for n in os.listdir(p.dir) if ".cfg." in n or ".php." in n}
        if i % 10 == 9 or i == kills - 1:
            clean_start("start after kill %d" % i)
    if stale:
        d.checked += ("; %d temp files left by kills (.NAME.tmp-XXXXXX beside their file), "
                      "removed by the next start" % len(stale))
    d.done()


# ---------------------------------------------------------------------------
# Bad peers


def error_then_recovery(ctx, d, label, break_peer, heal_peer, error_text):
    """One misbehaving peer: the error entry comes within the bounds, checks go
    on, and once the peer behaves the address is published."""
    ctx.page.mode, ctx.ftp.mode = "ok", "ok"
    ctx.page.drip_interval = ctx.real(1.0)
    p = ctx.program(name="peer-" + label, ttimer="1")
    old, new = ctx.fresh(), ctx.fresh()
    p.write("IP_Actu.php", old + "\r\n")
    ctx.page.addresses = [new]
    break_peer()
    seen = len(ctx.ftp.received)
    requests0 = ctx.page.count()
    p.start(speed=ctx.speed)
    bound = ctx.real(NETWORK_CAP) * 1.5 + 3
    first = wait_until(lambda: error_text in p.log_entries(), bound)
    t_first = time.monotonic() - p.started_at
    # The program keeps ticking: two more checks, each ending in the error
    # (an upload failure is retried at each check).
    more = wait_until(lambda: p.log_entries().count(error_text) >= 3, 3 * (ctx.real(60) + bound))
    requests = ctx.page.count() - requests0
    heal_peer()
    healed = wait_until(lambda: ctx.published(new, seen), 2 * (ctx.real(60) + bound))
    logged = wait_until(lambda: "Transfert OK" in p.log_entries(), 5)
    alive = p.alive()
    code = p.stop()
    d.run(bool(first and more and healed and logged and alive and code == 0),
          "%s: error entry %s (%.1f s), repeated %s, checks %d, published after healing %s, "
          "exit %s" % (label, bool(first), t_first, bool(more), requests, bool(healed), code))


def drill_bad_peers(ctx):
    if ctx.speed is None and not ctx.args.full:
        d = Drill("bad peers", "skipped: needs libfaketime in the bounded run (each case "
                  "waits for 60-s bounds and one-minute checks); run with --full")
        d.skipped = True
        d.done()
        return
    peers = [
        ("bad check page",
         "hang, drip 1 B/s, drop mid-body, 500, HTML: \"Erreur HTTP\" within the 60-s cap, "
         "checks go on, next good answer is published",
         ctx.page, "http-", ("hang", "drip", "drop", "500", "html"), "Erreur HTTP"),
        ("bad FTP server",
         "login refused, directory refused, 552 on STOR, data connection closed, silent: "
         "\"Erreur transfert !\" within the cap, retried at each check until it behaves",
         ctx.ftp, "ftp-", ("badlogin", "baddir", "552", "dropdata", "silent"),
         "Erreur transfert !"),
    ]
    for title, checked, peer, prefix, modes, message in peers:
        d = Drill(title, checked)
        for mode in modes:
            def brk(m=mode, p=peer):
                p.mode = m

            def heal(p=peer):
                p.mode = "ok"
            error_then_recovery(ctx, d, prefix + mode, brk, heal, message)
        d.done()


# ---------------------------------------------------------------------------
# Hostile files


def garbage(size, seed):
    return random.Random(seed).randbytes(size)


def drill_hostile_files(ctx):
    d = Drill("hostile files",
              "settings, address, log, read-me of garbage (4 KiB) and large (16 MiB): the "
              "program keeps running, publishes where it can, keeps the old log, exits 0")
    big = 16 * 1024 * 1024
    for name in ("quorvel.cfg", "IP_Actu.php", "quorvel Log.txt", "Readme.txt"):
        for kind, size in (("garbage", 4096), ("large", big)):
            ctx.page.mode, ctx.ftp.mode = "ok", "ok"
            p = ctx.program(name="hostile-%s-%s" % (kind, name.replace(" ", "_")), ttimer="1")
            p.write("IP_Actu.php", ctx.fresh() + "\r\n")
            new = ctx.fresh()
            ctx.page.addresses = [new]
            junk = garbage(size, hash((name, kind)) & 0xFFFF)
            if name == "quorvel.cfg" and kind == "large":
                # Valid keys first, then the junk: the settings must still be found.
                junk = p.read("quorvel.cfg") + junk
            p.write(name, junk)
            seen = len(ctx.ftp.received)
            p.start(speed=ctx.speed)
            expect_publication = not (name == "quorvel.cfg" and kind == "garbage")
            if expect_publication:
                ok = bool(wait_until(lambda: ctx.published(new, seen), 30))
            else:
                time.sleep(max(1.0, ctx.real(120)))
                ok = True
            alive = p.alive()
            code = p.stop(timeout=60)
            kept = True
            if name == "quorvel Log.txt":
                kept = (p.read(name) or b"").startswith(junk)
            elif name == "Readme.txt":
                kept = p.read(name) == junk
            d.run(ok and alive and code == 0 and kept,
                  "%s %s: published %s, alive %s, exit %s, old bytes kept %s" %
                  (kind, name, ok, alive, code, kept))
    d.done()


def can_mount():
    probe = tempfile.mkdtemp(prefix="quorvel-mount-")
    try:
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe],
                           capture_output=True)
        if r.returncode != 0:
            return False
        subprocess.run(["umount", probe], capture_output=True)
        return True
    finally:
        os.rmdir(probe)


def skipped_without_mounts(d):
    """Ends drill d as skipped when mounting is not permitted here; whether it did."""
    if can_mount():
        return False
    d.checked = "skipped: mounting is not permitted here (needs root in a mount namespace)"
    d.skipped = True
    d.done()
    return True


def drill_mounts(ctx):
    d = Drill("read-only directory, full disk",
              "program directory remounted read-only, and a full tmpfs: checks go on, the old "
              "IP_Actu.php and quorvel.cfg are kept whole, SIGTERM exits 0")
    if skipped_without_mounts(d):
        return
    for case in ("read-only", "full disk"):
        ctx.page.mode, ctx.ftp.mode = "ok", "ok"
        parent = tempfile.mkdtemp(prefix="quorvel-drill-")
        mnt = os.path.join(parent, "prog")
        os.makedirs(mnt)
        if case == "full disk":
            size = os.path.getsize(ctx.binary) + 512 * 1024
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mnt],
                           check=True)
        p = ctx.program(name="prog", parent=parent, ttimer="1")
        old = ctx.fresh()
        p.write("IP_Actu.php", old + "\r\n")
        p.write("quorvel Log.txt", "")
        new = ctx.fresh()
        ctx.page.addresses = [new]
        if case == "read-only":
            subprocess.run(["mount", "--bind", mnt, mnt], check=True)
            subprocess.run(["mount", "-o", "remount,bind,ro", mnt], check=True)
        else:
            with open(os.path.join(mnt, "filler"), "wb") as f:
                try:
                    while True:
                        f.write(b"\0" * 65536)
                        f.flush()
                except OSError:
                    pass
            try:
                with open(os.path.join(mnt, "filler"), "ab") as f:
                    while True:
                        f.write(b"\0")
                        f.flush()
            except OSError:
                pass
        before = {n: p.read(n) for n in ("IP_Actu.php", "quorvel.cfg")}
        requests0 = ctx.page.count()
        try:
            p.start(speed=ctx.speed)
            ticking = wait_until(lambda: ctx.page.count() - requests0 >= 3,
                                 3 * ctx.real(60) + 10 if ctx.speed else 200)
            alive = p.alive()
            code = p.stop(timeout=60)
            after = {n: p.read(n) for n in ("IP_Actu.php", "quorvel.cfg")}
            uploads = [x[2] for x in ctx.ftp.received if x[1].endswith("IP_Actu.php")]
            d.run(bool(ticking) and alive and code == 0 and after == before,
                  "%s: checks %d, alive %s, exit %s, files kept %s" %
                  (case, ctx.page.count() - requests0, alive, code, after == before))
            # An address file that could not be rewritten still holds the old
            # address: it must not be uploaded as if it were the new one.
            stale = bool(uploads) and harness.stored_as(uploads[-1], old)
            d.run(not stale, "%s: the old address file was %suploaded" %
                  (case, "" if stale else "not "))
        finally:
            if p.alive():
                p.kill()
            subprocess.run(["umount", mnt], capture_output=True)
    d.done()


# ---------------------------------------------------------------------------
# Hostile log paths and restarts


ENTRY_LINES = ("Start : ", "Transfert OK", "Erreur transfert !", "Erreur HTTP")


def whole_entries(data):
    """True when data is nothing but whole two-line log entries."""
    if not data:
        return True
    if not data.endswith(b"\r\n"):
        return False
    lines = data[:-2].split(b"\r\n")
    if len(lines) % 2:
        return False
    for status, when in zip(lines[0::2], lines[1::2]):
        if status.decode("latin-1") not in ENTRY_LINES or b" - IP = " not in when:
            return False
    return True


def drill_log_paths(ctx):
    d = Drill("hostile log paths",
              "a FIFO (no reader), a link to a file elsewhere, a dangling link at the log "
              "path: published at once, the FIFO never waited on, nothing written through a "
              "link or created at its target, one notice on stderr, SIGTERM exits 0")
    for case in ("fifo", "link", "dangling link"):
        ctx.page.mode, ctx.ftp.mode = "ok", "ok"
        p = ctx.program(name="log-" + case.replace(" ", "-"))
        elsewhere = os.path.join(p.parent, "elsewhere.txt")
        if case == "fifo":
            os.mkfifo(p.log_file)
        else:
            if case == "link":
                with open(elsewhere, "wb") as f:
                    f.write(b"not the log\r\n")
            os.symlink(elsewhere, p.log_file)
        new = ctx.fresh()
        ctx.page.addresses = [new]
        seen = len(ctx.ftp.received)
        p.start()
        published = bool(wait_until(lambda: ctx.published(new, seen), 15))
        said = wait_until(lambda: b"is not a regular file" in p.output_text(), 5)
        alive = p.alive()
        code = p.stop(timeout=15)
        notices = p.output_text().count(b"is not a regular file")
        if case == "fifo":
            untouched = stat.S_ISFIFO(os.lstat(p.log_file).st_mode)
        elif case == "link":
            untouched = (os.path.islink(p.log_file) and
                         open(elsewhere, "rb").read() == b"not the log\r\n")
        else:
            untouched = os.path.islink(p.log_file) and not os.path.exists(elsewhere)
        d.run(published and bool(said) and notices == 1 and alive and code == 0 and untouched,
              "%s: published %s, notices %d, alive %s, exit %s, untouched %s" %
              (case, published, notices, alive, code, untouched))
    d.done()


def drill_full_disk_entry(ctx):
    d = Drill("log entry on a full disk",
              "the log's last page nearly full and the disk full: entries that do not fit are "
              "taken back whole, the log keeps only whole entries, SIGTERM exits 0")
    if skipped_without_mounts(d):
        return
    ctx.page.mode, ctx.ftp.mode = "ok", "ok"
    parent = tempfile.mkdtemp(prefix="quorvel-drill-")
    mnt = os.path.join(parent, "prog")
    os.makedirs(mnt)
    size = os.path.getsize(ctx.binary) + 512 * 1024
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", mnt], check=True)
    try:
        p = ctx.program(name="prog", parent=parent)
        p.write("IP_Actu.php", ctx.fresh() + "\r\n")
        # Whole entries up to 20 bytes short of a page: the next entry starts
        # in that room and runs out of disk after it.
        head = "Start : \r\n12/22/26  09:05:07 - IP = "
        entry = head + "198.51.100.1\r\n"
        old = entry * (4 * 4096 // len(entry))
        old += head + "1" * (5 * 4096 - 20 - len(old) - len(head) - 2) + "\r\n"
        p.write("quorvel Log.txt", old)
        fd = os.open(os.path.join(mnt, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        ctx.page.addresses = [ctx.fresh()]
        requests0 = ctx.page.count()
        p.start()
        checked = wait_until(lambda: ctx.page.count() > requests0, 15)
        said = wait_until(lambda: b"cannot write the log file" in p.output_text(), 10)
        alive = p.alive()
        code = p.stop(timeout=30)
        data = p.read("quorvel Log.txt")
        d.run(bool(checked) and bool(said) and alive and code == 0 and data == old.encode()
              and whole_entries(data),
              "checked %s, notice %s, alive %s, exit %s, log %s" %
              (bool(checked), bool(said), alive, code,
               "unchanged" if data == old.encode() else "changed (%s bytes, whole %s)" %
               (None if data is None else len(data), whole_entries(data))))
    finally:
        subprocess.run(["umount", mnt], capture_output=True)
    d.done()


def drill_restarts(ctx):
    d = Drill("restarts",
              "an answer ending in LF or CR LF, then a restart: no second upload, \"Start : \" "
              "logged with the bare address; a failed upload (refused login), then a restart "
              "with the server healed: published")
    for ending in ("\n", "\r\n"):
        ctx.page.mode, ctx.ftp.mode = "ok", "ok"
        p = ctx.program(name="restart-" + ("lf" if ending == "\n" else "crlf"))
        a = ctx.fresh()
        ctx.page.addresses = [a + ending]
        seen = len(ctx.ftp.received)
        p.start()
        first = bool(wait_until(lambda: ctx.published(a, seen), 15))
        first = bool(wait_until(lambda: p.log_entries().count("Transfert OK") == 2, 5)) and first
        code1 = p.stop()
        p.start()
        again = bool(wait_until(lambda: "Start : " in p.log_entries(), 15))
        code2 = p.stop()
        uploads = len([x for x in ctx.ftp.received[seen:] if x[1].endswith("IP_Actu.php")])
        log = (p.read("quorvel Log.txt") or b"").decode("latin-1")
        bare = log.count(" - IP = %s\r\n" % a) == 3 and whole_entries(log.encode("latin-1"))
        d.run(first and again and uploads == 1 and bare and code1 == 0 and code2 == 0,
              "ending %r: published %s, Start logged %s, uploads %d, bare %s, exits %s %s" %
              (ending, first, again, uploads, bare, code1, code2))

    ctx.page.mode, ctx.ftp.mode = "ok", "badlogin"
    p = ctx.program(name="restart-pending")
    a = ctx.fresh()
    ctx.page.addresses = [a]
    seen = len(ctx.ftp.received)
    p.start()
    failed = bool(wait_until(lambda: "Erreur transfert !" in p.log_entries(), 30))
    code1 = p.stop()
    ctx.ftp.mode = "ok"
    p.start()
    published = bool(wait_until(lambda: ctx.published(a, seen), 15))
    # The upload's last commands (the mode change) follow the file's arrival;
    # a stop before they end would rightly leave it pending.
    left = not wait_until(lambda: not os.path.exists(p.path("IP_Actu.pending")), 10)
    code2 = p.stop()
    d.run(failed and published and not left and code1 == 0 and code2 == 0,
          "refused then healed: failure logged %s, published after restart %s, pending file "
          "left %s, exits %s %s" % (failed, published, left, code1, code2))
    d.done()


def drill_logs_and_restarts(ctx):
    drill_log_paths(ctx)
    drill_full_disk_entry(ctx)
    drill_restarts(ctx)


# ---------------------------------------------------------------------------
# Secrets


def drill_secrets(ctx):
    d = Drill("secrets", "the FTP password is in no file the program wrote but quorvel.cfg "
              "(temp copies of it after kills must be owner-only), in no stdout or stderr")
    secret = PASSWORD.encode()
    notes = 0
    for p in programs:
        for root, _, files in os.walk(p.dir):
            for n in files:
                path = os.path.join(root, n)
                if n in ("quorvel", "quorvel.cfg"):
                    continue
                # What the drills put in the log's place (a FIFO, links) is
                # not the program's to write, and a FIFO would block the read.
                if not stat.S_ISREG(os.lstat(path).st_mode):
                    continue
                try:
                    with open(path, "rb") as f:
                        found = secret in f.read()
                except OSError:
                    continue
                if not found:
                    d.run(True)
                    continue
                mode = os.stat(path).st_mode & 0o777
                if n.startswith(".quorvel.cfg.tmp-") and mode & 0o077 == 0:
                    notes += 1
                    d.run(True)
                else:
                    d.run(False, "password in %s (mode %o)" % (path, mode))
        for out in p.outputs:
            try:
                with open(out, "rb") as f:
                    d.run(secret not in f.read(), "password in %s" % out)
            except OSError:
                pass
    for t, path, data in ctx.ftp.received:
        d.run(secret not in data, "password in uploaded %s" % path)
    if notes:
        d.checked += "; %d owner-only temp copies of quorvel.cfg left by kill -9" % notes
    d.done()


# ---------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--full", action="store_true", help="200 kills; bad peers even without "
                    "libfaketime (then each case takes minutes)")
    ap.add_argument("--kills", type=int, default=40, help="kills of the bounded run")
    ap.add_argument("--speed", default="60", help="libfaketime speed-up of the program's clock")
    ap.add_argument("--no-faketime", action="store_true")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--only", default="kills,peers,files,mounts,logs")
    args = ap.parse_args()
    if not os.access(args.binary, os.X_OK):
        print("no executable at %s" % args.binary)
        return 2
    if not harness.have_faketime():
        print("libfaketime is not installed (Debian package faketime); scripts/deps.sh --tests "
              "installs it. Drills that need a fast clock are skipped.")

    ctx = Context(args)
    steps = {"kills": drill_kills, "peers": drill_bad_peers, "files": drill_hostile_files,
             "mounts": drill_mounts, "logs": drill_logs_and_restarts}
    t0 = time.monotonic()
    try:
        for key in args.only.split(","):
            print("drill: %s ..." % key, flush=True)
            steps[key](ctx)
        drill_secrets(ctx)
    finally:
        for p in programs:
            p.cleanup()
        ctx.page.close()
        ctx.ftp.close()

    width = max(len(r.name) for r in results)
    print("\n%-*s  %5s  %6s  %s" % (width, "drill", "runs", "passed", "what was checked"))
    failed = False
    for r in results:
        status = "skip" if r.skipped else "%d" % r.passed
        print("%-*s  %5d  %6s  %s" % (width, r.name, r.runs, status, r.checked))
        if not r.skipped and r.passed != r.runs:
            failed = True
            for why in r.failures:
                print("%*s  FAILED: %s" % (width, "", why))
    print("\n%s in %.0f s (%s, program clock %s)" % ("FAILED" if failed else "all passed",
          time.monotonic() - t0, "full" if args.full else "bounded",
          "x%s via libfaketime" % ctx.speed if ctx.speed else "real"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
