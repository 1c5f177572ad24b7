#!/usr/bin/env bash
# The release check: what CI leaves out for its hour, run before every release. Debian's way for
# every release the package is for, each in its own clean chroots: sbuild with the build-time
# tests, lintian, blhc, the reproducibility build, piuparts and autopkgtest on Debian 12 and 13
# (tools/package.sh --check), and on unstable the build with its tests, lintian and blhc. Then
# the README's two commands in a fresh Debian 13 root (tools/release-test.sh trixie), whose suite
# runs the hardware test under Debian 13's kernel and boots Debian 13 with the package built
# there. One PASS/FAIL line per step with its time; the exit status is that of the steps.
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
run "Debian 12: sbuild, lintian, blhc, reproducible, piuparts, autopkgtest" \
    "$root/tools/package.sh" --release bookworm --check
run "Debian 13: sbuild, lintian, blhc, reproducible, piuparts, autopkgtest" \
    "$root/tools/package.sh" --release trixie --check
run "Debian unstable: sbuild, lintian, blhc" "$root/tools/package.sh" --release unstable
run "Debian 13: the README's commands in a fresh root, every tier" "$root/tools/release-test.sh" trixie
echo "Release check: $((SECONDS - started)) s"
exit "$status"
