#!/usr/bin/env bash
# Configures and builds Quorvel into build/ (the program lands in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR="${QUORVEL_WERROR:-$werror}" >/dev/null
cmake --build build -j"$(nproc)"
