#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a temp prefix: every file where the desktop looks for
# it, each accepted by its validator, and the unit naming the installed program.
set -euo pipefail
build="$1"
version="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
    bin/quorvel
    share/applications/quorvel.desktop
    share/icons/hicolor/scalable/apps/quorvel.svg
    share/doc/quorvel/Readme.txt
    share/doc/quorvel/Readme.fr.txt
    share/metainfo/example.quorvel.Quorvel.metainfo.xml
    lib/systemd/user/quorvel.service
)
# The modules, under the libdir the build was configured with.
modules="$(find "$prefix" -path '*/quorvel/quorvel_desktop.so' -printf '%h\n')"
[ -n "$modules" ] || fail "the modules are not installed"
[ -f "$modules/quorvel_keyring.so" ] || fail "quorvel_keyring.so is not beside $modules/quorvel_desktop.so"
# The service is the executable's own: no module of its own.
[ ! -e "$modules/quorvel_service.so" ] || fail "a service module is installed"
for size in 16 32 48 64 128; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/quorvel.png")
done
for f in "${expected[@]}"; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/quorvel" ] || fail "bin/quorvel is not executable"
# Each PNG is what its folder says.
for size in 16 32 48 64 128; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/quorvel.png"
    file -b "$png" | grep -q "PNG image data, $size x $size" || fail "$png: $(file -b "$png")"
done
/usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$prefix/share/icons/hicolor/scalable/apps/quorvel.svg" || fail "the SVG icon is not XML"

desktop-file-validate "$prefix/share/applications/quorvel.desktop" || fail "desktop-file-validate"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$prefix/share/metainfo/example.quorvel.Quorvel.metainfo.xml" \
        >/dev/null || fail "appstreamcli validate"
    # The metainfo's launchable and release agree with what is installed.
    grep -q '<launchable type="desktop-id">quorvel.desktop</launchable>' \
        "$prefix/share/metainfo/example.quorvel.Quorvel.metainfo.xml" || fail "launchable"
    grep -q "<release version=\"$version\"" \
        "$prefix/share/metainfo/example.quorvel.Quorvel.metainfo.xml" || fail "release $version"
else
    echo "appstreamcli not found: metainfo not validated"
fi

unit="$prefix/lib/systemd/user/quorvel.service"
grep -qx "ExecStart=$prefix/bin/quorvel --headless" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
    # Offline check of the unit and of the program it starts; a machine
    # without a running systemd is fine for this.
    systemd-analyze verify "$unit" 2>&1 | tee "$prefix/verify.txt" >&2 || true
    if grep -v -e '^$' "$prefix/verify.txt" | grep -q .; then
        fail "systemd-analyze verify complains about the unit"
    fi
else
    echo "systemd-analyze not found: unit not verified"
fi

# The manual page as man shows it.
here="$(cd "$(dirname "$0")" && pwd)"
[ -f "$prefix/share/man/man1/quorvel.1.gz" ] || fail "share/man/man1/quorvel.1.gz is not installed"
"$here/man_page_check.sh" "$prefix/share/man/man1/quorvel.1.gz" "$prefix/bin/quorvel" \
    "$here/../../dist/changelog" "$version"
[ -f "$prefix/share/man/fr/man1/quorvel.1.gz" ] || fail "share/man/fr/man1/quorvel.1.gz is not installed"
"$here/man_page_check.sh" "$prefix/share/man/fr/man1/quorvel.1.gz" "$prefix/bin/quorvel" \
    "$here/../../dist/changelog" "$version" fr

out="$(timeout 10 "$prefix/bin/quorvel" --version)" || fail "--version exits $?"
[ "$out" = "Quorvel $version" ] || fail "--version prints '$out'"
timeout 10 "$prefix/bin/quorvel" --help | grep -q -- --headless || fail "--help"
# The installed service runs on the executable alone: with the placeholders
# of a first run it refuses the settings (3).
home="$prefix/home"
mkdir -p "$home"
status=0
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/none" timeout 10 "$prefix/bin/quorvel" --headless \
    >"$home/out" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "the installed --headless exits $status: $(cat "$home/out")"
# The installed program finds its desktop module from its bin/: the first run's
# desktop runs until timeout stops it (124), where a missing module would end
# in 1 at once.
status=0
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/none" DBUS_SESSION_BUS_ADDRESS="unix:path=$home/none" \
    timeout 3 "$prefix/bin/quorvel" >"$home/out" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the installed desktop exits $status: $(cat "$home/out")"
echo "install rules: all in place and valid"
