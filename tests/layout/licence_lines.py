#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every source file of the tree names its licence in its first lines, as
SPDX asks (a shebang may come first).

    licence_lines.py SOURCE_DIR
"""

import os
import subprocess
import sys

LINE = "SPDX-License-Identifier: GPL-3.0-or-later"
CODE = (".cpp", ".h", ".py", ".sh", ".cmake")


def is_source(path):
    return (path.endswith(CODE) or os.path.basename(path) == "CMakeLists.txt"
            or path == ".ci/run") and not path.startswith("fuzz/corpus/")


def main():
    root = sys.argv[1]
    files = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    missing = []
    for path in filter(None, files):
        full = os.path.join(root, path)
        if not is_source(path) or os.path.islink(full) or not os.path.isfile(full):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            head = [f.readline() for _ in range(2)]
        if not any(LINE in line for line in head):
            missing.append(path)
    for path in missing:
        print("FAIL %s: no '%s' in its first two lines" % (path, LINE))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
