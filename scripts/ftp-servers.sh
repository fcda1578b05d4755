#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the FTP servers the tests run besides vsftpd (an installed Debian
# package): Pure-FTPd and ProFTPD with mod_tls, which conflict on install, so
# they are fetched with `apt-get download` and unpacked with `dpkg -x` into
# one directory (default build/ftp-servers; each build tree's tests look in its
# own, <tree>/ftp-servers). Nothing is installed on the system. Does nothing
# when they are unpacked already; copies them from build/ftp-servers when they
# are unpacked there (the sanitizer tree).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-build/ftp-servers}"
packages=(pure-ftpd proftpd-core proftpd-mod-crypto
    # ProFTPD's libraries that Debian 12 does not install with the others.
    libhiredis0.14 libmemcached11 libmemcachedutil2 libhashkit2)

unpacked() {
    [ -x "$1/root/usr/sbin/pure-ftpd" ] && [ -x "$1/root/usr/sbin/proftpd" ] &&
        [ -f "$1/root/usr/lib/proftpd/mod_tls.so" ]
}
if unpacked "$target"; then
    exit 0
fi
if [ "$(realpath -m "$target")" != "$(realpath -m build/ftp-servers)" ] &&
    unpacked build/ftp-servers; then
    mkdir -p "$target"
    rm -rf "$target/root"
    cp -a build/ftp-servers/root "$target/root"
    echo "FTP servers copied into $target/root" >&2
    exit 0
fi
mkdir -p "$target/debs"
cd "$target/debs"
if ! apt-get download "${packages[@]}" >/dev/null 2>&1; then
    # Package lists not fetched yet on a fresh machine.
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    apt-get download "${packages[@]}" >/dev/null
fi
rm -rf ../root
for deb in *.deb; do
    dpkg -x "$deb" ../root
done
echo "FTP servers unpacked in $target/root" >&2
