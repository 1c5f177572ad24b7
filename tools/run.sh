#!/usr/bin/env bash
# Sets everything up, builds, and starts the program.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
program="${VARNOK_BUILD_DIR:-$root/build}/app/varnok-loader"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display found: starting the program on a virtual X display (Xvfb)."
    exec xvfb-run --auto-servernum "$program"
fi
exec "$program"
