#!/usr/bin/env bash
# Shared by tools/run.sh and tools/test.sh: installs the Debian packages that building and
# running need and that are missing, then configures and builds. A second run installs nothing
# and rebuilds only what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}

"$root/tools/install-packages.sh" g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev \
    fonts-dejavu-core xvfb xauth

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VARNOK_CMAKE_ARGS:-}
else
    # Again, so that the suite sees the tools installed since the first run.
    cmake "$build_dir" >/dev/null
fi
cmake --build "$build_dir"
