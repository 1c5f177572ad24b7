#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite. Besides what tools/run.sh needs,
# the suite needs the static analysers, the desktop-entry and AppStream checkers (the Debian
# packaging tools, sbuild with its chroots, come with tools/package.sh), the accessibility stack, a
# Wayland compositor and the emulated machines of the hardware test and the session test. Ends
# with the time each test took, slowest first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
mkdir -p "$build_dir"
export VARNOK_PACKAGE_LOG=${VARNOK_PACKAGE_LOG:-$build_dir/packages.log}
"$root/tools/install-packages.sh" clang-tidy cppcheck jq dpkg-dev file desktop-file-utils appstream \
    dbus at-spi2-core python3-pyatspi weston qemu-system-x86 busybox-static cpio \
    debootstrap zstd acl kmod libusbredirparser-dev
"$root/tools/setup.sh"

echo "Testing (log: $build_dir/test.log); a first run's static analysis takes a few minutes"
status=0
# From the build folder: `ctest --test-dir` says that it changes into it, a line of no use here.
(cd "$build_dir" && ctest --output-on-failure) 2>&1 | tee "$build_dir/test.log" || status=$?
echo "Time per test, slowest first:"
sed -n 's|^ *[0-9]*/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$|\2 \1|p' "$build_dir/test.log" |
    sort -rn | while read -r seconds name; do printf '%8.1f s  %s\n' "$seconds" "$name"; done
exit "$status"
