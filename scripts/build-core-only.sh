#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program without its desktop and keyring modules, as on a server
# with neither Qt nor libsecret (Qt is hidden from CMake even where it is
# installed), in a tree of its own (build-core/), and runs that build's tests:
# the core's, without the cases that need the desktop or the keyring.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=build-core
jobs=${QUORVEL_JOBS:-$(nproc)}
mkdir -p "$tree"
log=$tree/build.log
if ! { cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON \
    -DQUORVEL_DESKTOP=OFF -DQUORVEL_KEYRING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON &&
    cmake --build "$tree" -j"$jobs"; } >"$log" 2>&1; then
    echo "The build without the desktop and the keyring fails:"
    grep -E "error|warning|Error" "$log" | head -40
    exit 1
fi
# Neither module was built, and the program links no Qt.
if ls "$tree"/bin/quorvel-modules/*.so >/dev/null 2>&1; then
    echo "The build without the desktop and the keyring made a module:" "$tree"/bin/quorvel-modules/*.so
    exit 1
fi
if ldd "$tree/bin/quorvel" | grep -E 'libQt|libsecret'; then
    echo "The program of the build without the desktop and the keyring links the above"
    exit 1
fi
cd "$tree"
ctest --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:2
