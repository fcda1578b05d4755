#!/usr/bin/python3
"""A throwaway desktop for the tests: a private session bus, and optionally an
X server (Xvfb) with a notification daemon (dunst) on both.

  desktop_session.py --dir DIR [--dunst]

Writes DIR/bus_address (and DIR/display with --dunst), then prints "1" alone on
the first line of stdout once everything is up: the bus answers, and dunst owns
org.freedesktop.Notifications. Ends its children, and itself, when stdin
reaches end of file or on SIGTERM. Run it with /usr/bin/python3.

The bus (system_services.Bus, as the system-event tests use) reads no service
files, so nothing is started on it by activation: without --dunst no one owns
the notification name.
"""

import argparse
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from system_services import Bus  # noqa: E402  (the tests' one private bus)

DUNST_CONFIG = """[global]
    font = DejaVu Sans 11
    width = 420
    offset = 20x40
    origin = top-right
    history_length = 50
    idle_threshold = 0
    markup = full
    show_age_threshold = -1
"""

CHILDREN = []


def stop_all(*_):
    for child in reversed(CHILDREN):
        if child.poll() is None:
            child.terminate()
    deadline = time.monotonic() + 3
    for child in CHILDREN:
        try:
            child.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
    os._exit(0)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    sys.stderr.write("desktop_session: %s did not come up\n" % what)
    stop_all()


def name_has_owner(env, name):
    result = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        env=env, capture_output=True, text=True, timeout=5)
    return result.returncode == 0 and "boolean true" in result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--dunst", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, stop_all)

    bus = Bus(args.dir)
    CHILDREN.append(bus.daemon)
    env = dict(os.environ)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    with open(os.path.join(args.dir, "bus_address"), "w") as f:
        f.write(env["DBUS_SESSION_BUS_ADDRESS"])

    if args.dunst:
        read_end, write_end = os.pipe()
        CHILDREN.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stdin=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                sys.stderr.write("desktop_session: Xvfb gave no display\n")
                stop_all()
            number += chunk
        os.close(read_end)
        env["DISPLAY"] = ":" + number.decode().strip()
        with open(os.path.join(args.dir, "display"), "w") as f:
            f.write(env["DISPLAY"])
        dunstrc = os.path.join(args.dir, "dunstrc")
        with open(dunstrc, "w") as f:
            f.write(DUNST_CONFIG)
        CHILDREN.append(subprocess.Popen(["dunst", "-config", dunstrc], env=env,
                                         stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: name_has_owner(env, "org.freedesktop.Notifications"), 10, "dunst")

    print("1", flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), stop_all()), daemon=True).start()
    while True:
        time.sleep(1)
        for child in CHILDREN:
            if child.poll() is not None:
                stop_all()


if __name__ == "__main__":
    main()
