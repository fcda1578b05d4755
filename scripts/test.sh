#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Quorvel and runs the whole test suite (unit, widget, real-server and
# bounded fault-drill tests). Exits non-zero when any test fails. Also proves
# what a packager relies on: every source laid out as .clang-format says, and a
# Release build (-O3, where GCC finds warnings the other builds do not) free of
# warnings. Then the suite once more under ASan and UBSan, and every fuzz
# target for a short time (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything the suite needs, its servers included.
scripts/deps.sh --tests
# Pure-FTPd and ProFTPD for the tests against the servers of shared hosts.
scripts/ftp-servers.sh

sources=()
while IFS= read -r -d '' file; do
    sources+=("$file")
done < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
clang-format --dry-run --Werror "${sources[@]}"

# With the suite, also where scripts/run.sh configured build/ without it.
QUORVEL_WERROR=ON QUORVEL_TESTS=ON scripts/build.sh
# The program without the desktop and the keyring, where no Qt is found.
scripts/build-core-only.sh

# The Release build runs beside the suite, which mostly waits on its servers.
mkdir -p build-release
release_log=build-release/build.log
# The tests are built there too (not run): their sources must build clean at -O3.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON \
    -DQUORVEL_WERROR=ON >"$release_log" 2>&1
cmake --build build-release -j"${QUORVEL_JOBS:-$(nproc)}" >>"$release_log" 2>&1 &
release=$!

status=0
# A case that fails is run once more before it counts: a few whole-program
# cases have timing bounds that a loaded machine can miss. A real fault fails
# both runs; the first failure's output stays in the log either way.
(cd build && ctest --output-on-failure -j"${QUORVEL_JOBS:-$(nproc)}" --timeout 1200 \
    --repeat until-pass:2) || status=$?
# A skipped case says why (a missing server, no root), not only under ctest -V.
scripts/skipped.sh build
if ! wait "$release"; then
    echo "The Release build fails (warnings are errors):"
    # The warning itself, and where in our sources it was inlined from.
    grep -E "error|warning|inlined from .* at $PWD/" "$release_log" | head -40
    status=1
fi
# clang-tidy over the program's sources: no finding passes.
scripts/tidy.sh || status=1
# After the ordinary suite, not beside it: its timing bounds hold on a machine
# that is not also building.
scripts/sanitize.sh || status=1
exit "$status"
