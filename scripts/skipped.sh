#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints each test case that skipped in the last CTest run of a build tree,
# with the reason it gave (GoogleTest's GTEST_SKIP message, a script's "SKIP:"
# line), so that a skip is seen in the normal output, not only with ctest -V.
#   scripts/skipped.sh [TREE]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; said = 0; next }
    / Skipped$/ && !said { getline why; print "skipped " name ": " why; said = 1; next }
    /^SKIP: / && !said { sub(/^SKIP: /, ""); print "skipped " name ": " $0; said = 1 }
' "$log" | sort -u
