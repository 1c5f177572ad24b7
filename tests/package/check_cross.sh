#!/usr/bin/env bash
# Builds the Debian package for another processor from the same source package
# (tools/package.sh --arch ARCH: a cross build whose build-time tests run under QEMU's emulation
# of ARCH, lintian, blhc), then checks that the program in the .deb is built for ARCH, and names
# the build-time tests that skipped there, with their reasons.
# Usage: check_cross.sh BUILD_DIR ARCH
set -euo pipefail

build_dir=${1:?usage: check_cross.sh BUILD_DIR ARCH} arch=${2:?usage: check_cross.sh BUILD_DIR ARCH}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
out=$build_dir/debian/$release/$arch
# As for the amd64 package (check_deb.sh): in a chroot sbuild can make no user namespace.
if unshare --user true 2>/dev/null; then
    VARNOK_BUILD_DIR=$build_dir "$root/tools/package.sh" --release "$release" --arch "$arch"
elif ! compgen -G "$out/varnok-loader_*_$arch.deb" >/dev/null; then
    echo "SKIP: in a chroot, which can make no user namespace, and no $arch package built outside"
    exit 77
fi

# What file(1) says of a program of each architecture.
case $arch in
    arm64) expected="ELF 64-bit LSB pie executable, ARM aarch64" ;;
    armhf) expected="ELF 32-bit LSB pie executable, ARM, EABI5" ;;
    s390x) expected="ELF 64-bit MSB pie executable, IBM S/390" ;;
    *) echo "no cross build for $arch" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$out/varnok-loader_"*"_$arch.deb" "$work"
described=$(file -b "$work/usr/bin/varnok-loader")
echo "the program: $described"
if [[ $described != "$expected"* ]]; then
    echo "FAILED: the program in the $arch package is not \"$expected\"" >&2
    exit 1
fi
# GoogleTest writes a skip's reason on the line after "Skipped", and the test's name after it.
echo "build-time tests skipped in the cross build, with their reasons:"
sed -n 's/^[0-9]*: //p' "$out/build.log" |
    awk '/: Skipped$/ { getline reason } /^\[  SKIPPED \] .* \(/ { print "  " $4 ": " reason }' | sort -u
