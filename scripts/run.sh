#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quorvel and launches it from build/bin/ (its files lie beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
# What building and running need, nothing the tests need (their servers among
# them): scripts/test.sh installs those.
scripts/deps.sh
# Only what it runs: the program and its modules, not the test suite. Without
# GoogleTest (which scripts/test.sh installs) the tree is configured without
# the suite, which needs it.
if ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed'; then
    export QUORVEL_TESTS=OFF
fi
scripts/build.sh quorvel
exec build/bin/quorvel "$@"
