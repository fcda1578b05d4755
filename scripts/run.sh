#!/usr/bin/env bash
# Builds Quorvel and launches it from build/bin/ (its files lie beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/bin/quorvel "$@"
