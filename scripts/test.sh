#!/usr/bin/env bash
# Builds Quorvel and runs the whole test suite (unit, widget, real-server and
# bounded fault-drill tests). Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
QUORVEL_WERROR=ON scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 1200
