#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite. Besides what tools/run.sh needs,
# the suite needs the static analysers, the Debian packaging tools, the accessibility stack and
# the emulated machines of the hardware test and the session test.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/install-packages.sh" clang-tidy cppcheck dpkg-dev file desktop-file-utils appstream \
    lintian dbus at-spi2-core python3-pyatspi qemu-system-x86 busybox-static cpio \
    debootstrap zstd acl libusbredirparser-dev
"$root/tools/setup.sh"
ctest --test-dir "${VARNOK_BUILD_DIR:-$root/build}" --output-on-failure
