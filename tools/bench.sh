#!/usr/bin/env bash
# Sets everything up, builds, and prints the table of measured figures (about two minutes;
# a minute of it watches the program search with no adapter). Without a display, the start-up
# rows are measured on a virtual X display of their own.
# `tools/bench.sh --assembly` prints the reply assembly rows alone (under a minute, no display).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" varnok-bench varnok-loader >/dev/null
if [[ -z ${DISPLAY:-} && ${1:-} != --assembly ]]; then
    # shellcheck source=tools/virtual-display.sh
    source "$root/tools/virtual-display.sh"
    start_virtual_display
    trap 'kill -TERM "$virtual_display_pid"; wait' EXIT
fi
"${VARNOK_BUILD_DIR:-$root/build}/bench/varnok-bench" "$@" 2>/dev/null
