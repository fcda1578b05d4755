#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual page as a reader sees it, rendered by groff as man does:
#   man_page_check.sh PAGE.1.gz PROGRAM CHANGELOG VERSION [LANGUAGE]
# Its synopsis is the usage of PROGRAM --help in one piece, its date that of the
# changelog's newest entry, every option of the usage is set in bold and
# "(no option)" is not. LANGUAGE (fr): the page in that language, checked
# against PROGRAM's usage in it. Prints what is wrong and exits 1.
set -euo pipefail
page="$1"
program="$2"
changelog="$3"
version="$4"
language="${5:-en}"
fail() { echo "FAIL: the manual page: $*" >&2; exit 1; }

command -v groff >/dev/null || fail "groff is not installed (scripts/deps.sh --tests installs groff-base)"
# The usage as the page's readers get it: English in the C locale, another
# language by LANGUAGE, which the plain C locale would ignore.
usage_text() {
    if [ "$language" = en ]; then
        LC_ALL=C LANGUAGE= "$program" --help
    else
        LC_ALL=C.UTF-8 LANGUAGE="$language" "$program" --help
    fi
}
# Wide lines, so that the synopsis is one line; -c keeps bold as overstrike
# (X backspace X), which tells it from roman. A translated page is UTF-8 and
# rendered as man renders it in a UTF-8 locale.
if [ "$language" = en ]; then
    raw="$(zcat "$page" | LC_ALL=C groff -man -Tascii -P-c -rLL=300n 2>&1)"
else
    raw="$(zcat "$page" | LC_ALL=C.UTF-8 groff -Kutf8 -man -Tutf8 -P-c -rLL=300n 2>&1)"
fi
export LC_ALL=C.UTF-8
plain="$(sed 's/.\x08//g' <<<"$raw")"
! grep -q '@[A-Z]*@' <<<"$plain" || fail "a mark is left: $(grep '@[A-Z]*@' <<<"$plain")"
! grep -qi 'warning' <<<"$plain" || fail "groff warns: $(grep -i warning <<<"$plain")"

# The usage: its first line and the indented lines that continue it.
usage="$(usage_text | awk 'NR == 1 { sub(/^[^:]*: /, ""); print; next }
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
done < <(usage_text | sed -n 's/^  \(--[a-z-]*\).*/\1/p')
none="$(usage_text | sed -n 's/^  \(([^)]*)\).*/\1/p')"
[ -n "$none" ] || fail "the usage has no entry for no option"
grep -qxF "       $none" <<<"$raw" || fail "'$none' is not an entry in roman"

# The page speaks the usage's language: its description's first line is there.
first="$(usage_text | awk 'NR > 1 && !/^  / { print; exit }')"
grep -qF "$(awk '{ print $1, $2, $3 }' <<<"$first")" <<<"$plain" ||
    fail "the description does not begin as the usage's: '$first'"
if [ "$language" = fr ]; then
    for section in NOM SYNOPSIS DESCRIPTION OPTIONS REMARQUES 'VOIR AUSSI'; do
        grep -qx "$section" <<<"$plain" || fail "no section $section"
    done
    grep -qF 'publie par FTP l’adresse IP publique' <<<"$plain" || fail "the name line is not French"
fi
