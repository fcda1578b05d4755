#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every whole-program benchmark of Quorvel on loopback and prints one
# table. Installs what it lacks, builds when needed. Extra arguments go to
# bench/bench.py (e.g. --rounds 11, --rest-seconds 120, --only 1,4).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --bench
QUORVEL_BENCH=ON scripts/build.sh >/dev/null
/usr/bin/python3 bench/bench.py --binary build/bin/quorvel --floor-dir build/bench "$@"
# What the keyring adds to the modes' peak memory (a real gnome-keyring-daemon).
/usr/bin/python3 bench/keyring_memory.py --binary build/bin/quorvel
# A publication over SFTP beside the curl tool's upload (OpenSSH's sshd on loopback).
/usr/bin/python3 bench/sftp_upload.py --binary build/bin/quorvel
# A dyndns2 update to the provider beside the curl tool's same update (loopback, TLS).
/usr/bin/python3 bench/dyndns2_update.py --binary build/bin/quorvel
# A change to its DNS record, launch to read-back, beside Knot's own update tool.
/usr/bin/python3 bench/dns_update.py --binary build/bin/quorvel
# A new IPv6 prefix to its publication, on the real kernel (network namespaces: root).
exec /usr/bin/python3 bench/address_change.py --binary build/bin/quorvel
