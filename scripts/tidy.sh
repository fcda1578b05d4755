#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the checks of .clang-tidy over the program's sources
# (not the tests); exits non-zero on any finding. Uses build/ (configured with
# a compilation database here).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The generated sources (moc, rcc) must exist before they are read.
cmake --build build -j"${QUORVEL_JOBS:-$(nproc)}" --target quorvel >/dev/null
run-clang-tidy -p build -j "${QUORVEL_JOBS:-$(nproc)}" -quiet \
    -extra-arg=-Wno-unknown-warning-option "$PWD/(base|ports|config|net|ui|app|platform|program|desktop|keyring)/"
