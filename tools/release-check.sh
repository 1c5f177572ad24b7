#!/usr/bin/env bash
# The release check: what CI leaves out for its hour, run before every release. Debian's way for
# every release the package is for, each in its own clean chroots: sbuild with the build-time
# tests, lintian, blhc, the reproducibility build, piuparts and autopkgtest on Debian 12 and 13
# (tools/package.sh --check), and on unstable the build with its tests, lintian and blhc; on
# Debian 12 and 13 the cross builds for the other processors too, their tests run under
# emulation. Then the README's two commands in a fresh Debian 13 root (tools/release-test.sh
# trixie), whose suite runs the hardware test under Debian 13's kernel and boots Debian 13 with
# the package built there; and the hardware test on arm64 under both releases' kernels. One
# PASS/FAIL line per step with its time; the exit status is that of the steps.
# Usage: tools/release-check.sh [BUILD_DIR]   (as root: the fresh root needs debootstrap and mounts)
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-${VARNOK_BUILD_DIR:-$root/build}}
export VARNOK_BUILD_DIR=$build_dir
status=0
run() {
    local name=$1 start=$SECONDS step_status=0
    shift
    "$@" || step_status=$?
    printf '%s: %s (%d s)\n' "$( ((step_status == 0)) && echo PASS || echo FAIL)" "$name" $((SECONDS - start))
    ((step_status == 0)) || status=1
}
started=$SECONDS
run "Debian 12: sbuild, lintian, blhc, reproducible, piuparts, autopkgtest; arm64, armhf, s390x" \
    "$root/tools/package.sh" --release bookworm --arch all --check
# Debian 13's s390x packages are left out while the archive mirror this machine reaches lists
# versions of libc6 and zlib1g for s390x whose files it does not have (404).
run "Debian 13: sbuild, lintian, blhc, reproducible, piuparts, autopkgtest; arm64, armhf" \
    "$root/tools/package.sh" --release trixie --arch amd64,arm64,armhf --check
run "Debian unstable: sbuild, lintian, blhc" "$root/tools/package.sh" --release unstable
run "Debian 13: the README's commands in a fresh root, every tier" "$root/tools/release-test.sh" trixie
for release in bookworm trixie; do
    run "arm64: the hardware test under Debian $release's kernel" \
        "$root/tests/vm/hardware-test.sh" "$build_dir" --debian "$release" --arch arm64
done
echo "Release check: $((SECONDS - started)) s"
exit "$status"
