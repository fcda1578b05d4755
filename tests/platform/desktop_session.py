#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A throwaway desktop for the tests: a private session bus, and optionally an
X server (Xvfb) with a notification daemon (dunst) on both.

  desktop_session.py --dir DIR [--dunst] [--wm]

Writes DIR/bus_address (and DIR/display with --dunst or --wm), then prints "1"
alone on the first line of stdout once everything is up: the bus answers,
dunst owns org.freedesktop.Notifications, and the window manager (openbox,
with --wm) manages the screen. Ends its children, and itself, when stdin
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


def start_window_manager(env, config):
    # On a loaded machine it may take a while, and one that ends before it
    # names itself is started again; both bounded.
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        wm = subprocess.Popen(["openbox", "--config-file", config], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        CHILDREN.append(wm)
        while time.monotonic() < deadline and wm.poll() is None:
            if window_manager_runs(env):
                window_manager_frames(env)
                return
            time.sleep(0.1)
        CHILDREN.remove(wm)
        if wm.poll() is None:
            wm.kill()
        wm.wait()
    sys.stderr.write("desktop_session: openbox did not come up\n")
    stop_all()


def window_manager_runs(env):
    # A window manager names itself on the root window (EWMH).
    result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                            capture_output=True, text=True, timeout=5)
    return result.returncode == 0 and "window id" in result.stdout


def probe_framed(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                            "desktop-session-probe"], env=env, capture_output=True, text=True,
                           timeout=5)
    for window in found.stdout.split():
        extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=env,
                                 capture_output=True, text=True, timeout=5)
        if "=" in extents.stdout:
            return True
    return False


def window_manager_frames(env):
    # Ready once it frames a window mapped now: a probe window gets its
    # frame's margins. Its name on the root window comes before it manages,
    # and a window mapped in between may stay unmanaged: a probe that is not
    # framed soon is mapped anew.
    deadline = time.monotonic() + 40
    while time.monotonic() < deadline:
        probe = subprocess.Popen(["xmessage", "-name", "desktop-session-probe", "probe"],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        CHILDREN.append(probe)  # ended with the rest should the wait fail
        framed = False
        retry = time.monotonic() + 3
        while not framed and time.monotonic() < min(retry, deadline):
            framed = probe_framed(env)
            if not framed:
                time.sleep(0.05)
        CHILDREN.remove(probe)
        probe.terminate()
        probe.wait(5)
        if framed:
            return
    sys.stderr.write("desktop_session: the window manager frames no window\n")
    stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--dunst", action="store_true")
    parser.add_argument("--wm", action="store_true")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, stop_all)

    bus = Bus(args.dir)
    CHILDREN.append(bus.daemon)
    env = dict(os.environ)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
    with open(os.path.join(args.dir, "bus_address"), "w") as f:
        f.write(env["DBUS_SESSION_BUS_ADDRESS"])

    if args.dunst or args.wm:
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
    if args.wm:
        # Its own empty configuration: the defaults, whatever the machine has.
        openbox_rc = os.path.join(args.dir, "openbox-rc.xml")
        with open(openbox_rc, "w") as f:
            f.write("<openbox_config/>\n")
        start_window_manager(env, openbox_rc)
    if args.dunst:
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
