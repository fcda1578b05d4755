#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Quorvel needs, only those that are missing.
# Works as root or through sudo.
#
#   scripts/deps.sh              building and running the program (scripts/run.sh)
#   scripts/deps.sh --package    and building its Debian package (scripts/package.sh)
#   scripts/deps.sh --demo       and the demonstration's loopback servers (scripts/demo.sh)
#   scripts/deps.sh --tests      and the whole test suite (scripts/test.sh, the drills)
#   scripts/deps.sh --bench      the tests' set and the benchmarks' tools (bench/run.sh)
#   scripts/deps.sh --desktop    the tests' set and the look under a real tray
#   scripts/deps.sh --list ...   prints the packages of those sets, installs nothing
#
# Only the test set brings servers (vsftpd, sshd, radvd, a notification
# daemon): a desktop that installs them may enable and start them, so what a
# user runs to build and start Quorvel never installs them.
set -euo pipefail

# What building and running need: the compiler, the build tools and the
# libraries' development files; the CA bundle for https:// check pages and TLS
# uploads.
packages=(
    build-essential cmake pkg-config ca-certificates
    qt6-base-dev libxcb1-dev libcurl4-openssl-dev
    # Hashes from libcrypto, which libcurl brings into the process anyway.
    libssl-dev
    # The password in the keyring: the client library.
    libsecret-1-dev
    # DNS updates signed with TSIG: the library that builds, signs and reads them.
    libldns-dev
    # The router's public address and its announcements: UPnP-IGD and NAT-PMP.
    libminiupnpc-dev libnatpmp-dev
    # The windows' translations: lupdate and lrelease for the catalogues, and
    # Qt's own French, which the program loads at run time.
    qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file, which CPack's
# shlibdeps uses to find the ELF files.
package_tools=(dpkg-dev file)
tests=(
    "${package_tools[@]}"
    clang-format clang-tidy
    # The sanitizer build and the fuzz targets: clang, libFuzzer and the
    # sanitizer runtimes.
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev
    # A real keyring for the tests.
    gnome-keyring
    python3 python3-pyftpdlib faketime
    # A French locale built by the tests (localedef), with the C library's
    # French messages: system errors stay English inside stored causes.
    locales libc-l10n
    # A real name server for the DNS updates, and its query tool.
    knot knot-dnsutils
    # A real router daemon (UPnP-IGD and NAT-PMP) in the tests' namespaces.
    miniupnpd
    xvfb xauth
    # Secure uploads: throwaway certificates and keys, TLS FTP and SSH servers.
    openssl python3-openssl openssh-server openssh-client vsftpd
    # System events and notifications: private buses, stand-in services, a
    # notification daemon.
    dbus-daemon dbus-bin python3-dbus dunst
    # The console's place under a real window manager: openbox, and the X
    # tools that move windows and read their frames.
    openbox xdotool x11-utils
    # Dual stack on the real kernel: network namespaces, router advertisements,
    # the read-me's PHP check page.
    iproute2 radvd php-cli
    # Install rules and the package: validators, Debian's checker, and groff,
    # which renders the manual page as man shows it.
    desktop-file-utils appstream lintian groff-base
)
usage() {
    sed -n '4,11s/^# \{0,1\}//p' "$0" >&2
    exit 64
}
list=""
for option in "$@"; do
    case "$option" in
        --list) list=1 ;;
        --package) packages+=("${package_tools[@]}") ;;
        --demo) packages+=(python3 python3-pyftpdlib) ;;
        --tests) packages+=("${tests[@]}") ;;
        # The desktop's floor needs a real tray.
        --bench) packages+=("${tests[@]}" hyperfine time linux-perf strace trayer) ;;
        --desktop) packages+=("${tests[@]}" trayer x11-apps imagemagick) ;;
        *) usage ;;
    esac
done

if [ -n "$list" ]; then
    printf '%s\n' "${packages[@]}" | sort -u
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
