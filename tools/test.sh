#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
ctest --test-dir "${VARNOK_BUILD_DIR:-$root/build}" --output-on-failure
