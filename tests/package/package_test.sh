#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package on this machine: built from this build tree with
# scripts/package.sh, installed with apt-get, the installed program run, its
# menu entry and icon looked up where the desktop looks, and removed again.
# Needs root; a quorvel package installed by someone else is left alone.
set -euo pipefail
build="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root; run the suite as root to test it"
    exit 77
fi
# One package test at a time on this machine (other build trees run theirs).
exec 8>/tmp/quorvel-package-test.lock
flock -w 300 8 || fail "another package test held the lock for 5 minutes"
if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: a quorvel package is already installed here; not replacing it"
    exit 77
fi

deb="$(timeout 300 "$source_dir/scripts/package.sh" "$build" | tail -1)"
[ "$(basename "$deb")" = "quorvel_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "package named $(basename "$deb")"

# What dpkg-shlibdeps found in one run over the program and its modules: each
# library once.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libcurl4 libldns3 libminiupnpc17 libnatpmp1 libqt6core6 libqt6widgets6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
names="$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')"
[ -z "$(sort <<<"$names" | uniq -d)" ] || fail "Depends names a library twice: $depends"
# Debian's own checker finds nothing to say (no error, no warning).
if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$build/lintian.txt" 2>&1 || true
    ! grep -E '^[EW]: ' "$build/lintian.txt" || fail "lintian: $(grep -E '^[EW]: ' "$build/lintian.txt")"
else
    fail "lintian is not installed (scripts/deps.sh --tests installs it)"
fi
# Every file under /usr.
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' | grep -q .; then
    fail "files outside /usr: $(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/')"
fi

remove() {
    DEBIAN_FRONTEND=noninteractive timeout 120 apt-get purge -y -qq -o DPkg::Lock::Timeout=60 quorvel >/dev/null 2>&1 || true
}
trap remove EXIT
# apt-get reads the local file as root; its note that the _apt user cannot is
# expected.
DEBIAN_FRONTEND=noninteractive timeout 180 \
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=60 "$deb" >/dev/null 2>"$build/package-apt.txt" ||
    fail "apt-get install: $(cat "$build/package-apt.txt")"

[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not on the PATH as /usr/bin/quorvel"
out="$(timeout 10 quorvel --version)" || fail "quorvel --version exits $?"
[ "$out" = "Quorvel $version" ] || fail "quorvel --version prints '$out'"

# The installed program keeps its files in the user's config directory (never
# in /usr/bin, even as root), and its desktop module loads from the package.
scratch="$(mktemp -d)"
trap 'remove; rm -rf "$scratch"' EXIT
user_env=(env -i PATH=/usr/bin:/bin LC_ALL=C HOME="$scratch" XDG_CONFIG_HOME="$scratch/config"
    XDG_RUNTIME_DIR="$scratch" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/none"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/none")
status=0
"${user_env[@]}" timeout 20 quorvel --once 2>/dev/null || status=$?
[ "$status" = 3 ] || fail "quorvel --once on a first run exits $status, not 3"
[ -f "$scratch/config/quorvel/quorvel.cfg" ] || fail "no settings in ~/.config/quorvel"
[ ! -e /usr/bin/quorvel.cfg ] || fail "settings written into /usr/bin"
"${user_env[@]}" QT_QPA_PLATFORM=offscreen quorvel 2>/dev/null &
desktop=$!
for _ in $(seq 100); do
    grep -q libQt6Widgets "/proc/$desktop/maps" 2>/dev/null && break
    sleep 0.1
done
grep -q libQt6Widgets "/proc/$desktop/maps" 2>/dev/null || fail "the desktop module did not load"
kill -TERM "$desktop"
for _ in $(seq 100); do
    kill -0 "$desktop" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$desktop" 2>/dev/null; then
    kill -KILL "$desktop"
    fail "the desktop did not end on SIGTERM"
fi

# The menu entry and the icon it names, where the desktop looks for them.
entry=/usr/share/applications/quorvel.desktop
[ -f "$entry" ] || fail "no menu entry $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
icon="$(sed -n 's/^Icon=//p' "$entry")"
for size in 16 32 48 64 128; do
    [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "no ${size}px icon"
done
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
[ -f /usr/lib/systemd/user/quorvel.service ] || fail "no user unit"
[ -f /usr/share/man/man1/quorvel.1.gz ] || fail "no manual page"
# As man renders it: the synopsis in one piece, the date, each option in bold.
"$here/man_page_check.sh" /usr/share/man/man1/quorvel.1.gz /usr/bin/quorvel \
    "$source_dir/dist/changelog" "$version" || fail "the installed manual page"
[ -f /usr/share/man/fr/man1/quorvel.1.gz ] || fail "no French manual page"
"$here/man_page_check.sh" /usr/share/man/fr/man1/quorvel.1.gz /usr/bin/quorvel \
    "$source_dir/dist/changelog" "$version" fr || fail "the installed French manual page"
grep -qx 'ExecStart=/usr/bin/quorvel --headless' /usr/lib/systemd/user/quorvel.service ||
    fail "the unit does not start /usr/bin/quorvel"

remove
rm -rf "$scratch"
trap - EXIT
! dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q 'install ok installed' ||
    fail "the package is still installed"
[ ! -e /usr/bin/quorvel ] || fail "/usr/bin/quorvel is left after the removal"
[ ! -e "$entry" ] || fail "$entry is left after the removal"
echo "package: $(basename "$deb") installed, run and removed"
