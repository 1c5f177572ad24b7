#!/usr/bin/env bash
# Sets everything up, builds, and makes the Debian package in the build folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
"$root/tools/install-packages.sh" dpkg-dev file
"$root/tools/setup.sh"
(cd "$build_dir" && cpack -G DEB)
