#!/usr/bin/env bash
# Sets everything up, builds, and prints the table of measured figures (about two minutes;
# a minute of it watches the program search with no adapter).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" >/dev/null
"${VARNOK_BUILD_DIR:-$root/build}/bench/varnok-bench" "$@" 2>/dev/null
