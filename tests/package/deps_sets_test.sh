#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package sets of scripts/deps.sh: what a user's commands install (building,
# running, packaging) brings no service that a desktop would enable and start;
# the tests' set holds the servers and tools the suite starts; each command
# asks for its own set.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
deps="$source_dir/scripts/deps.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

build_set="$("$deps" --list)"
package_set="$("$deps" --list --package)"
tests_set="$("$deps" --list --tests)"
[ -n "$build_set" ] || fail "deps.sh --list prints nothing"

# A package that ships a system unit or an init script starts a service when
# installed. Judged from the files of the packages installed here.
for p in $package_set; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || continue
    services="$(dpkg -L "$p" | grep -E '^(/usr)?/lib/systemd/system/[^/]+\.(service|socket)$|^/etc/init\.d/' || true)"
    [ -z "$services" ] || fail "$p, installed to build or package, brings a service: $services"
done
for p in $build_set; do
    grep -qx "$p" <<<"$package_set" || fail "--package lacks $p of the build set"
done
for p in $package_set; do
    grep -qx "$p" <<<"$tests_set" || fail "--tests lacks $p of the package set"
done
for p in dpkg-dev file; do
    grep -qx "$p" <<<"$package_set" || fail "--package lacks $p (CPack's shlibdeps)"
done
# The servers and tools the suite starts or calls.
for p in libgtest-dev vsftpd openssh-server radvd php-cli dunst gnome-keyring xvfb lintian groff-base; do
    grep -qx "$p" <<<"$tests_set" || fail "--tests lacks $p"
    ! grep -qx "$p" <<<"$build_set" || fail "the build set holds $p, which only the tests need"
done

# Each command asks for its own set.
asks() { grep -hE '^[[:space:]]*scripts/deps\.sh' "$source_dir/$1" | sed 's/^[[:space:]]*//'; }
[ "$(asks scripts/run.sh)" = "scripts/deps.sh" ] || fail "run.sh runs: $(asks scripts/run.sh)"
[ "$(asks scripts/package.sh)" = "scripts/deps.sh --package" ] ||
    fail "package.sh runs: $(asks scripts/package.sh)"
[ "$(asks scripts/demo.sh)" = "scripts/deps.sh --demo" ] || fail "demo.sh runs: $(asks scripts/demo.sh)"
for script in scripts/test.sh scripts/tidy.sh tests/drills/run.sh; do
    [ "$(asks "$script")" = "scripts/deps.sh --tests" ] || fail "$script runs: $(asks "$script")"
done
[ "$(asks bench/run.sh)" = "scripts/deps.sh --bench" ] || fail "bench/run.sh runs: $(asks bench/run.sh)"
echo "deps_sets: build ${build_set//$'\n'/ }"
