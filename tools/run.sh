#!/usr/bin/env bash
# Sets everything up, builds the program, and starts it. Without a display it starts its own
# virtual X display (Xvfb) for it. Ctrl+C, or SIGTERM to this script, ends the program and the
# virtual display, and leaves nothing behind.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
"$root/tools/setup.sh" varnok-loader
program="$build_dir/app/varnok-loader"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    exec "$program"
fi

echo "No display found: starting the program on a virtual X display (Xvfb)."
# Without a session (SSH, a container) there is no runtime folder either, and Qt would make one
# in /tmp; the build folder keeps it instead.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    export XDG_RUNTIME_DIR=$build_dir/runtime
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
# shellcheck source=tools/virtual-display.sh
source "$root/tools/virtual-display.sh"
program_pid=
virtual_display_pid=
end_all() {
    trap - EXIT INT TERM HUP
    local pid
    for pid in "$program_pid" "$virtual_display_pid"; do
        [[ -z $pid ]] || kill -TERM "$pid" 2>/dev/null || true
    done
    wait
}
trap end_all EXIT
trap 'end_all; exit 130' INT
trap 'end_all; exit 143' TERM
trap 'end_all; exit 129' HUP

start_virtual_display
"$program" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
