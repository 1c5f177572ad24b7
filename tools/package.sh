#!/usr/bin/env bash
# Sets everything up, builds the program, and makes the Debian package in the build folder. The
# package is built in a folder of its own without the tests (build/package), and its files
# carry the date of the last commit (packaging/source_date_epoch.cmake.in), so that two builds
# of one commit give the same .deb.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
package_build=$build_dir/package
# shellcheck source=tools/steps.sh
source "$root/tools/steps.sh"
mkdir -p "$build_dir"
export VARNOK_PACKAGE_LOG=${VARNOK_PACKAGE_LOG:-$build_dir/packages.log}
"$root/tools/install-packages.sh" dpkg-dev file

# Packing would otherwise build everything first; the package holds the program and the
# compressed documents only.
VARNOK_BUILD_DIR=$package_build \
VARNOK_CMAKE_ARGS="-DBUILD_TESTING=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON ${VARNOK_CMAKE_ARGS:-}" \
    "$root/tools/setup.sh" varnok-loader varnok_compressed_docs
cd "$build_dir"
step "Packing" "$build_dir/package.log" cpack -G DEB --config "$package_build/CPackConfig.cmake"
sed -n 's/^CPack: - package: \(.*\) generated\.$/Package: \1/p' "$build_dir/package.log"
