#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds Quorvel into build/ (the program lands in build/bin/).
#   scripts/build.sh            everything: the program, the tests
#   scripts/build.sh TARGET...  only those targets (scripts/run.sh: quorvel)
# QUORVEL_WERROR=ON (set by the test command and in CI) turns warnings into
# errors; without it the build keeps whatever build/ was configured with.
# QUORVEL_BENCH=ON (set by bench/run.sh) adds the benchmarks' programs.
# QUORVEL_TESTS=ON or OFF builds the test suite or not (scripts/test.sh sets
# ON; scripts/run.sh OFF where the test libraries are not installed); without
# it, build/ keeps what it was configured with (the suite, on a first run).
# QUORVEL_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ -n "${QUORVEL_WERROR:-}" ]; then
    options+=(-DQUORVEL_WERROR="$QUORVEL_WERROR")
elif [ -n "${CI:-}" ]; then
    options+=(-DQUORVEL_WERROR=ON)
fi
if [ -n "${QUORVEL_TESTS:-}" ]; then
    options+=(-DQUORVEL_TESTS="$QUORVEL_TESTS")
fi
if [ -n "${QUORVEL_BENCH:-}" ]; then
    options+=(-DQUORVEL_BENCH="$QUORVEL_BENCH")
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake -S . -B build "${options[@]}" >/dev/null
cmake --build build -j"${QUORVEL_JOBS:-$(nproc)}" "${targets[@]}"
