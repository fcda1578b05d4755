#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the fault drills on the built program and prints their table.
#   tests/drills/run.sh           the bounded version (what CTest and CI run)
#   tests/drills/run.sh --full    200 kills and every case (longer)
# Other arguments go to drills.py (--only kills,peers,files,mounts, --seed N).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh --tests
scripts/build.sh >/dev/null
exec /usr/bin/python3 tests/drills/drills.py --binary build/bin/quorvel "$@"
