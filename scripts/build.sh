#!/usr/bin/env bash
# Configures and builds Quorvel into build/ (the program lands in build/bin/).
# QUORVEL_WERROR=ON (set by the test command and in CI) turns warnings into
# errors; without it the build keeps whatever build/ was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ -n "${QUORVEL_WERROR:-}" ]; then
    options+=(-DQUORVEL_WERROR="$QUORVEL_WERROR")
elif [ -n "${CI:-}" ]; then
    options+=(-DQUORVEL_WERROR=ON)
fi
cmake -S . -B build "${options[@]}" >/dev/null
cmake --build build -j"${QUORVEL_JOBS:-$(nproc)}"
