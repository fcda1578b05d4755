#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package quorvel_<version>_<arch>.deb with CPack: the
# program, its menu entry, icons, read-me, AppStream data and systemd user unit
# under /usr, with the library dependencies that dpkg-shlibdeps finds.
#
#   scripts/package.sh              # release build in build-package/
#   scripts/package.sh BUILD_DIR    # package an already configured build tree
#
# The last line of the output is the package's absolute path.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
# A build directory on the command line is taken from where you stand.
build="$(realpath -m "${1:-$source_dir/build-package}")"
[ "$build" != "$source_dir" ] || { echo "package.sh: build outside the source tree" >&2; exit 1; }
cd "$source_dir"
if [ ! -f "$build/CMakeCache.txt" ]; then
    # What building needs, and CPack's tools; nothing of the test suite.
    scripts/deps.sh --package
    # The build type the suite tests (-O3 of Release trips false alarms of GCC 12);
    # CPack strips the debug information.
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=OFF \
        >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >&2
shopt -s nullglob
debs=("$out"/quorvel_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package.sh: expected one package in $out" >&2; exit 1; }
echo "${debs[0]}"
