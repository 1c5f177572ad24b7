#!/usr/bin/env bash
# Sets everything up, builds the program, and starts it. Without a display it starts its own
# virtual X display (Xvfb) for it. Ctrl+C, or SIGTERM to this script, ends the program and the
# virtual display, and leaves nothing behind.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" varnok-loader
program="${VARNOK_BUILD_DIR:-$root/build}/app/varnok-loader"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$program"
fi

echo "No display found: starting the program on a virtual X display (Xvfb)."
# Xvfb picks a free display number itself and reports it on its standard output; without an
# authority file it needs no temporary folder, and on SIGTERM it removes its own socket and lock.
coproc XVFB { exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null; }
xvfb_pid=$XVFB_PID
program_pid=
end_all() {
    trap - EXIT INT TERM HUP
    [[ -z $program_pid ]] || kill -TERM "$program_pid" 2>/dev/null || true
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait
}
trap end_all EXIT
trap 'end_all; exit 130' INT
trap 'end_all; exit 143' TERM
trap 'end_all; exit 129' HUP

read -r display_number <&"${XVFB[0]}" || { echo "The virtual X display did not start." >&2; exit 1; }
DISPLAY=":$display_number" "$program" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
