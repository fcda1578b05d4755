#!/usr/bin/env bash
# Builds Quorvel and launches it from build/bin/ (its files lie beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Only what it runs: the program and its modules, not the test suite.
scripts/build.sh quorvel
exec build/bin/quorvel "$@"
