#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the fuzz targets of fuzz/ (libFuzzer, clang): one of them or all, each
# for a given time, from its seed corpus in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     (default: all, 30 seconds each)
#
# The targets build into build-fuzz/ (QUORVEL_FUZZ_BUILD names another tree
# already configured with -DQUORVEL_FUZZ=ON, as the sanitizer run does). What
# a run learns stays in <tree>/fuzz-corpus/<target>/ and is used again by the
# next run; the tree's own corpus is never written. A finding (a crash, a
# sanitizer report, a broken property, a leak, a hang) fails the run: its input
# is saved as <tree>/fuzz-findings/<target>-crash-..., the log lies in
# <tree>/fuzz-logs/<target>.log, and `<tree>/fuzz/<target> INPUT` replays it.
# QUORVEL_JOBS targets run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

which=${1:-all}
seconds=${2:-30}
tree=${QUORVEL_FUZZ_BUILD:-build-fuzz}
jobs=${QUORVEL_JOBS:-$(nproc)}

if [ ! -f "$tree/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVEL_TESTS=OFF -DQUORVEL_FUZZ=ON -DQUORVEL_WERROR=ON >/dev/null
fi
cmake --build "$tree" -j"$jobs" --target fuzz_targets >/dev/null

targets=()
for seeds in fuzz/corpus/*/; do
    name=$(basename "$seeds")
    if [ "$which" = all ] || [ "$which" = "$name" ]; then
        targets+=("$name")
    fi
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz target called $which; there are: $(ls fuzz/corpus | tr '\n' ' ')" >&2
    exit 2
fi

mkdir -p "$tree/fuzz-logs" "$tree/fuzz-findings"
run_one() {
    local name=$1 tree=$2 seconds=$3
    mkdir -p "$tree/fuzz-corpus/$name"
    # A hang is an input that takes 10 s; memory beyond 2 GiB is a finding too.
    if "$tree/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$tree/fuzz-findings/$name-" \
        "$tree/fuzz-corpus/$name" "fuzz/corpus/$name" >"$tree/fuzz-logs/$name.log" 2>&1; then
        # The last status line: executions, coverage (cov: edges, ft: features).
        local status
        status=$(grep -aE '^#[0-9]+' "$tree/fuzz-logs/$name.log" | tail -1)
        local speed
        speed=$(grep -aE '^stat::average_exec_per_sec' "$tree/fuzz-logs/$name.log" | awk '{print $2}')
        echo "$name: nothing found in ${seconds}s; ${speed:-?} execs/s; ${status}"
    else
        echo "$name: FINDING (log: $tree/fuzz-logs/$name.log)"
        grep -aE 'property broken|ERROR: |runtime error|SUMMARY|Test unit written' \
            "$tree/fuzz-logs/$name.log" | head -8 | sed 's/^/    /'
        return 1
    fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$tree" "$seconds"
