#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and the whole suite with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a tree of its own (build-sanitize/), runs the
# suite there, then every fuzz target for QUORVEL_FUZZ_SECONDS each (default
# 20). Any sanitizer report, leak or fuzz finding fails the run. The test
# command (scripts/test.sh) runs this after the ordinary suite.
#
# clang, not g++: g++ 12's UBSan reports a false finding in a correct test.
# Every object is instrumented, the module files the program loads too; the
# ASan runtime is the executable's, so it comes first.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-sanitize
jobs=${QUORVEL_JOBS:-$(nproc)}
mkdir -p "$tree"
log=$tree/build.log
if ! { CC=clang CXX=clang++ cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEL_SANITIZE=ON -DQUORVEL_FUZZ=ON -DQUORVEL_WERROR=ON &&
    cmake --build "$tree" -j"$jobs"; } >"$log" 2>&1; then
    echo "The sanitizer build fails (clang, warnings are errors):"
    grep -E "error|warning" "$log" | head -40
    exit 1
fi

# Leaks are findings, but for those of third-party libraries named, with the
# reason, in tests/sanitizer/SanitizerDefaults.cpp (which every executable of
# the tree carries). UBSan stops at its first report.
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The whole-program cases keep the real clock here (tests/drills/harness.py).
export QUORVEL_SANITIZED=1

# What cannot run under the sanitizers, each with its reason:
excluded=(
    # Installs the package system-wide; it tests the packaging, not the code,
    # and runs under its lock on the ordinary build.
    '^package$'
    # Run the program under libfaketime (LD_PRELOAD), which then loads before
    # the ASan runtime; the program cannot start that way. The same cases run
    # on the ordinary build.
    '^drills\.'
    '^NeverFrozen\.a_clock_jump_as_after_sleep_brings_the_due_check$'
    '^NeverFrozen\.a_bus_that_goes_away$'
    # Bounds the program's peak resident memory, which ASan's shadow memory and
    # its quarantine of freed blocks raise by tens of MiB; the bound holds on
    # the ordinary build.
    '^HostileProcessTest\.AHugeLogNeitherDelaysThePublicationNorFillsTheMemory$'
)
pattern=$(
    IFS='|'
    echo "${excluded[*]}"
)
# Pure-FTPd and ProFTPD for the real-server cases, where this tree's tests
# look for them.
scripts/ftp-servers.sh "$tree/ftp-servers"

status=0
# As in the ordinary suite, a failing case is run once more: LeakSanitizer's
# tracer itself crashes now and then at a process's exit ("Tracer caught
# signal 11"); a real finding fails both runs.
(cd "$tree" && ctest --output-on-failure -j"$jobs" --timeout 1200 -E "$pattern" \
    --repeat until-pass:2) || status=1
scripts/skipped.sh "$tree"

QUORVEL_FUZZ_BUILD=$tree scripts/fuzz.sh all "${QUORVEL_FUZZ_SECONDS:-20}" || status=1
exit "$status"
