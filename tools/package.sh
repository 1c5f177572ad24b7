#!/usr/bin/env bash
# Builds the Debian package the way Debian builds its packages, and leaves this system without
# a compiler or Qt of its own: a source package of the files git tracks, as the working tree has
# them; sbuild builds it in a clean chroot of the release, where apt installs the Build-Depends
# and the build-time tests run without a network; that release's lintian reads the .changes
# (source and binaries) at the pedantic level, and blhc the build log.
# With --check, Debian's other package checks follow (tests/package/): piuparts (install,
# upgrade, purge), autopkgtest (the installed package's own tests, debian/tests/) and a second
# build that must give the same .deb files.
# --arch builds for other processors from the same source package: arm64, armhf and s390x are
# cross builds in the amd64 chroot, whose build-time tests run under QEMU's emulation of the
# processor (tests/package/emulation.sh). "all" is amd64 and those three; --check applies to
# the amd64 package.
#
# Usage: tools/package.sh [--release RELEASE] [--arch ARCH[,ARCH...]|all] [--check]
# RELEASE is bookworm, trixie or unstable; the host's own by default. ARCH is amd64 by default.
# What it makes goes to build/debian/RELEASE/ (amd64) and build/debian/RELEASE/ARCH/ (the
# others); the chroots stay in ~/.cache/sbuild/ for the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VARNOK_BUILD_DIR:-$root/build}
release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
check=false
architectures=(amd64)
usage="usage: tools/package.sh [--release RELEASE] [--arch ARCH[,ARCH...]|all] [--check]"
while (($# > 0)); do
    case $1 in
        --release) release=$2; shift 2 ;;
        --arch) IFS=, read -ra architectures <<<"${2/#all/amd64,arm64,armhf,s390x}"; shift 2 ;;
        --check) check=true; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
for arch in "${architectures[@]}"; do
    case $arch in
        amd64 | arm64 | armhf | s390x) ;;
        *) echo "no package for the architecture '$arch' (amd64, arm64, armhf, s390x)" >&2; exit 2 ;;
    esac
done
out=$build_dir/debian/$release
# shellcheck source=tools/steps.sh
source "$root/tools/steps.sh"
mkdir -p "$out"
export VARNOK_PACKAGE_LOG=${VARNOK_PACKAGE_LOG:-$build_dir/packages.log}
"$root/tools/install-packages.sh" git dpkg-dev sbuild mmdebstrap uidmap blhc
# shellcheck source=tests/package/chroot.sh
source "$root/tests/package/chroot.sh"
step "Preparing the Debian $release chroot" "$out/chroot.log" ensure_chroot_tarball "$release" amd64

# The source package of what git tracks, changes in the working tree included, so that the
# package holds what a clone would have and nothing that only lies around here.
make_source_package() {
    local version tree snapshot
    version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
    tree=$out/source/varnok-loader-$version
    rm -rf "$out/source"
    mkdir -p "$tree"
    snapshot=$(git -C "$root" stash create)
    git -C "$root" archive "${snapshot:-HEAD}" | tar -x -C "$tree"
    (cd "$out/source" && dpkg-source --build "varnok-loader-$version")
}
step "Making the source package" "$out/source.log" make_source_package
dsc=$(ls "$out"/source/varnok-loader_*.dsc)

# shellcheck source=tests/package/sbuild.sh
source "$root/tests/package/sbuild.sh"
# Usage: build_for ARCH OUT
build_for() {
    local arch=$1 out=$2
    mkdir -p "$out"
    step "Building it for Debian $release on $arch with sbuild (build log: $out/build.log)" \
        "$out/sbuild.log" build_package "$dsc" "$release" "$arch" "$out"
    step "Checking it with lintian of Debian $release" "$out/lintian.log" lintian_passed "$out/build.log"
    step "Checking the build log's hardening flags with blhc" "$out/blhc.log" \
        blhc --debian --all --line-numbers "$out/build.log"
    ls "$out"/*.deb | sed 's|^|Package: |'
}
for arch in "${architectures[@]}"; do
    if [[ $arch == amd64 ]]; then
        build_for amd64 "$out"
        if $check; then
            "$root/tests/package/checks.sh" "$dsc" "$release" "$out"
        fi
    else
        build_for "$arch" "$out/$arch"
    fi
done
