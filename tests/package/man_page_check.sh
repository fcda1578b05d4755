#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page as a reader sees it, rendered by groff as man does:
#   man_page_check.sh PAGE.1.gz PROGRAM CHANGELOG VERSION
# Its synopsis is the usage of PROGRAM --help in one piece, its date that of the
# changelog's newest entry, every option of the usage is set in bold and
# "(no option)" is not. Prints what is wrong and exits 1.
set -euo pipefail
page="$1"
program="$2"
changelog="$3"
version="$4"
fail() { echo "FAIL: the manual page: $*" >&2; exit 1; }

command -v groff >/dev/null || fail "groff is not installed (scripts/deps.sh --tests installs groff-base)"
# Wide lines, so that the synopsis is one line; -c keeps bold as overstrike
# (X backspace X), which tells it from roman.
raw="$(zcat "$page" | LC_ALL=C groff -man -Tascii -P-c -rLL=300n 2>&1)"
plain="$(sed 's/.\x08//g' <<<"$raw")"
! grep -q '@[A-Z]*@' <<<"$plain" || fail "a mark is left: $(grep '@[A-Z]*@' <<<"$plain")"
! grep -qi 'warning' <<<"$plain" || fail "groff warns: $(grep -i warning <<<"$plain")"

# The usage: its first line and the indented lines that continue it.
usage="$("$program" --help | awk 'NR == 1 { sub(/^Usage: /, ""); print; next }
    /^  +/ { print; next } { exit }' | tr -s ' \n' '  ' | sed 's/ $//')"
synopsis="$(awk '/^SYNOPSIS$/ { on = 1; next } on && NF { print; exit }' <<<"$plain" |
    tr -s ' ' | sed 's/^ //; s/ $//')"
[ "$synopsis" = "$usage" ] || fail "the synopsis reads '$synopsis', not '$usage'"

# The footer: the version and the date of the changelog's newest entry.
stamp="$(sed -n 's/^ -- .*>  //p' "$changelog" | head -1)"
date="$(date -u -d "$stamp" +%F)" || fail "no date in $changelog"
footer="$(grep -v '^$' <<<"$plain" | tail -1)"
[[ "$footer" =~ ^Quorvel\ $version\ +$date\ +QUORVEL\(1\)$ ]] ||
    fail "the footer reads '$footer', not the version and $date"

# Each option of the usage in bold at the head of its entry; "(no option)" in roman.
bold() { sed 's/./&\x08&/g' <<<"$1"; }
while read -r option; do
    grep -qF "       $(bold "$option")" <<<"$raw" || fail "$option is not an entry in bold"
done < <("$program" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p')
grep -qx '       (no option)' <<<"$raw" || fail "'(no option)' is not an entry in roman"
