#!/usr/bin/env bash
# Shared by tools/run.sh, tools/test.sh and tools/package.sh: installs the Debian packages that
# building and running need and that are missing, then configures and builds the targets named
# as arguments (everything without arguments). A second run installs nothing and rebuilds only
# what changed. The screen gets one line per step; the output of apt, CMake and the build goes
# to logs in the build folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
# shellcheck source=tools/steps.sh
source "$root/tools/steps.sh"
mkdir -p "$build_dir"
export VARNOK_PACKAGE_LOG=${VARNOK_PACKAGE_LOG:-$build_dir/packages.log}

# What a build needs is written once, in debian/control's Build-Depends, which dpkg-dev reads.
# Besides: Ninja, which builds here faster than make; Qt's Wayland platform plugin, so that on a
# Wayland desktop the window is a native client; and the virtual display with a font.
"$root/tools/install-packages.sh" dpkg-dev ninja-build pkg-config qt6-wayland fonts-dejavu-core xvfb xauth
"$root/tools/install-packages.sh" --build-depends "$root"

# The configure log also holds Qt's "Could NOT find XKB": Qt's CMake files look for the
# keyboard library that only Qt's own platform plugins build against; the program does not.
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
    # shellcheck disable=SC2086 # VARNOK_CMAKE_ARGS holds several arguments
    step "Configuring" "$build_dir/configure.log" \
        cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VARNOK_CMAKE_ARGS:-}
else
    # Again, so that the suite sees the tools installed since the first run.
    step "Configuring" "$build_dir/configure.log" cmake "$build_dir"
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
step "Building ${*:-everything}" "$build_dir/build.log" cmake --build "$build_dir" "${targets[@]}"
