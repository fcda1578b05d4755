#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole run of Quorvel on this machine alone, without touching any real server.
#
# Builds the program, then starts on 127.0.0.1 (free ports) the loopback
# servers of the tests (tests/fixtures/loopback.py):
#   - a check page answering one address,
#   - an FTP server (pyftpdlib) whose home is a temp directory,
# writes a program directory (the program, Readme.txt and a quorvel.cfg that
# points at both; checks every 2 minutes, Auto start, Save Log, window shown)
# and launches Quorvel from it. What you see:
#   - at once: the first check publishes the address (window and tray icon blink
#     red; click the address to clear the alarm);
#   - after QUORVEL_DEMO_CHANGE_AFTER seconds (default 60) the page answers
#     another address; Quorvel's next check, 2 minutes after its start, finds
#     the change and publishes it;
#   - Log in the menu bar shows both entries; the log file lies beside the program.
# Close Quorvel (Exit in the tray menu, or the window's close box) to end the
# demo: everything it started is stopped. The files stay in the printed folder.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no desktop found (DISPLAY is not set). Run it on a desktop, or under" >&2
    echo "      xvfb-run -a scripts/demo.sh to try it without one." >&2
    exit 1
fi

scripts/deps.sh --demo
scripts/build.sh quorvel

change_after="${QUORVEL_DEMO_CHANGE_AFTER:-60}"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")"
program="$work/program"
ftp_home="$work/ftp"
mkdir -p "$program" "$ftp_home/www"
cp -r build/bin/quorvel build/bin/Readme.txt build/bin/quorvel-modules "$program/"

pids=()
quorvel_pid=""
cleanup() {
    trap - EXIT INT TERM
    if [ -n "$quorvel_pid" ] && kill -0 "$quorvel_pid" 2>/dev/null; then
        kill -TERM "$quorvel_pid" 2>/dev/null || true  # saves and leaves without a question
        wait "$quorvel_pid" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits (at most 10 s) for a server to write its port.
await_port() {
    local file="$1" i
    for ((i = 0; i < 100; i++)); do
        if [ -s "$file" ]; then
            cat "$file"
            return 0
        fi
        sleep 0.1
    done
    echo "demo: a server did not start; see $work/*.log" >&2
    return 1
}

# The loopback servers of the test suite, well-behaved. The FTP password is a
# throwaway one, handed over in the environment of that one command.
servers=tests/fixtures/loopback.py
printf '%s' "198.51.100.23" >"$work/answer"
/usr/bin/python3 "$servers" http --path /ip_check.php --answer-file "$work/answer" \
    --request-log "$work/http.log" --port-file "$work/http.port" >/dev/null 2>>"$work/http.log" &
pids+=($!)

ftp_user="demo"
ftp_password="$(/usr/bin/python3 -c 'import secrets; print(secrets.token_hex(12))')"
LOOPBACK_FTP_PASSWORD="$ftp_password" /usr/bin/python3 "$servers" ftp --home "$ftp_home" \
    --user "$ftp_user" --command-log "$work/ftp.log" --port-file "$work/ftp.port" \
    >/dev/null 2>>"$work/ftp.log" &
pids+=($!)

http_port="$(await_port "$work/http.port")"
ftp_port="$(await_port "$work/ftp.port")"

# The settings file, as the program writes it (CR LF line ends). It holds the
# throwaway demo password, so only its owner may read it.
umask 077
{
    printf '[HTTP]\r\nRemote file=http://127.0.0.1:%s/ip_check.php\r\n' "$http_port"
    printf '[FTP]\r\nDomain Name=127.0.0.1:%s\r\nLogin=%s\r\nPassword=%s\r\nFTP directory=/www\r\n' \
        "$ftp_port" "$ftp_user" "$ftp_password"
    printf '[Settings]\r\nTTimer=2\r\nPositionH=1500\r\nPositionV=1500\r\n'
    printf 'Start Auto=Vrai\r\nSave Log=Vrai\r\nMinimize=Faux\r\n'
} >"$program/quorvel.cfg"
umask 022
unset ftp_password

echo "demo: check page   http://127.0.0.1:$http_port/ip_check.php answers 198.51.100.23"
echo "demo: FTP server   127.0.0.1:$ftp_port, its files in $ftp_home"
echo "demo: program      $program"
echo "demo: in ${change_after} s the page answers 203.0.113.77; Quorvel's check 2 minutes"
echo "      after its start finds the change. Close Quorvel to end the demo."

(
    sleep "$change_after"
    printf '%s' "203.0.113.77" >"$work/answer.new"
    mv "$work/answer.new" "$work/answer"  # a check sees the old answer or the new one
    echo "demo: the check page now answers 203.0.113.77"
) &
pids+=($!)

"$program/quorvel" &
quorvel_pid=$!
status=0
wait "$quorvel_pid" || status=$?
quorvel_pid=""

echo
echo "demo: Quorvel ended (exit status $status)."
uploaded="$ftp_home/www/IP_Actu.php"
if [ -f "$uploaded" ]; then
    echo "demo: the uploaded file lies at $uploaded; it holds: $(tr -d '\r\n' <"$uploaded")"
else
    echo "demo: nothing was uploaded (see the log beside the program and $work/ftp.log)"
fi
if [ -f "$program/quorvel Log.txt" ]; then
    echo "demo: the log file is $program/quorvel Log.txt:"
    sed 's/\r$//; s/^/      /' "$program/quorvel Log.txt"
fi
echo "demo: all files stay in $work (remove it with: rm -rf '$work')"
