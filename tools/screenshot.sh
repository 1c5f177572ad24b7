#!/usr/bin/env bash
# Renders the main window with Qt's offscreen platform into docs/window.png.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen "${VARNOK_BUILD_DIR:-$root/build}/tools/window-screenshot" "$root/docs/window.png"
echo "Wrote docs/window.png"
