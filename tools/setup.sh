#!/usr/bin/env bash
# Shared by tools/run.sh and tools/test.sh: installs the Debian packages that are missing,
# then configures (once) and builds. A second run installs nothing and rebuilds only what
# changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}

"$root/tools/install-packages.sh" g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev \
    fonts-dejavu-core xvfb xauth clang-tidy cppcheck dpkg-dev file desktop-file-utils appstream

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VARNOK_CMAKE_ARGS:-}
fi
cmake --build "$build_dir"
