#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorvel need,
# only those that are missing. Works as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang-format clang-tidy
    # The sanitizer build and the fuzz targets: clang, libFuzzer and the
    # sanitizer runtimes.
    clang libclang-rt-14-dev
    qt6-base-dev libxcb1-dev libcurl4-openssl-dev ca-certificates
    # The system and session buses (sd-bus), driven from our own event loop.
    libsystemd-dev
    libgtest-dev libgmock-dev
    # The password in the keyring: the client library, and a real keyring for the tests.
    libsecret-1-dev gnome-keyring
    python3 python3-pyftpdlib faketime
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
    # Install rules and the package: validators and the package tools.
    desktop-file-utils appstream dpkg-dev file lintian
)
# Extra packages for the benchmarks (the desktop's floor needs a real tray)
# and the look under a real tray.
if [ "${1:-}" = "--bench" ]; then
    packages+=(hyperfine inadyn time linux-perf strace trayer)
fi
if [ "${1:-}" = "--desktop" ]; then
    packages+=(trayer x11-apps imagemagick)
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
