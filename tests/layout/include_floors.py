#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the program's includes go one way: down the floors.

Every folder of the program's sources stands on one floor (FLOORS, as
ARCHITECTURE.md draws them). A file may include its own folder's headers and
those of any lower floor, never a higher one, nor another folder of its own
floor. Only the desktop includes Qt, only its Qt windows the pictures of
resources/. A new folder must be given its floor here first.

Usage: include_floors.py SOURCE_DIR. Prints every include that runs up and
exits 1, or prints the number of files checked and exits 0.
"""

import pathlib
import re
import sys

# Lowest first. Folders of one floor may not include each other.
FLOORS = {
    "base": 0,  # the event loop, file I/O, UTF-8: what every layer uses
    "ports": 1,  # the ports and the data they carry
    "config": 2,  # settings, profile, paths, the lock
    "net": 3,  # fetch and upload on libcurl, the address rules, the keyring's front
    "ui": 4,  # the tray record
    "app": 5,  # the console's logic, the modes without a window
    "platform": 6,  # the adapters: threaded libcurl, D-Bus, netlink, single instance
    "program": 7,  # the executable's front ends: main, the service, --once, the desktop's start
    "desktop": 8,  # the desktop module: its front end and the Qt windows
    "keyring": 8,  # the keyring module: libsecret's calls
}
# What else a folder may include beside the floors below it.
EXTRA = {"desktop": {"resources"}}
QT_FOLDERS = {"desktop"}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9]*|Qt[A-Za-z]+/.*)$")


def folder_of(source: pathlib.Path, root: pathlib.Path) -> str:
    return source.relative_to(root).parts[0]


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = []
    checked = 0
    for folder, floor in FLOORS.items():
        for source in sorted((root / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp") or not source.is_file():
                continue
            checked += 1
            name = source.relative_to(root)
            if len(name.parts) > 2:
                faults.append(f"{name}: a folder inside {folder}/ has no floor of its own; "
                              f"keep {folder}/ flat or give the new folder a floor")
            lines = source.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                angled = ANGLED.match(line)
                if angled and QT_HEADER.match(angled.group(1)) and folder not in QT_FOLDERS:
                    faults.append(f"{name}:{number}: includes <{angled.group(1)}>: "
                                  f"only {', '.join(sorted(QT_FOLDERS))}/ may include Qt")
                quoted = QUOTED.match(line)
                if not quoted or "/" not in quoted.group(1):
                    continue
                included = quoted.group(1)
                target = included.split("/")[0]
                if target == folder or target in EXTRA.get(folder, set()):
                    continue
                if target not in FLOORS:
                    faults.append(f"{name}:{number}: includes \"{included}\": "
                                  f"{target}/ stands on no floor")
                elif FLOORS[target] >= floor:
                    way = "across its floor" if FLOORS[target] == floor else "up"
                    faults.append(
                        f"{name}:{number}: includes \"{included}\", which runs {way}: "
                        f"{folder}/ (floor {floor}) may include only floors below it, "
                        f"{target}/ is floor {FLOORS[target]}")
    if checked == 0:
        faults.append(f"no sources under {root}: wrong source directory")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the floors of ARCHITECTURE.md")
        return 1
    print(f"{checked} files, every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
