# shellcheck shell=bash
# Sourced by tests/vm/hardware-test.sh for a machine of another processor (arm64): the program
# that runs inside is cross-built in a Debian 12 root that holds the amd64 compilers and tools
# with the other processor's Qt and GoogleTest, and the same root gives the guest's busybox,
# udev and every shared library it copies. The root is made once with mmdebstrap and kept as a
# tarball in ~/.cache/varnok/; each build folder unpacks it once. The compilers and Qt's tools
# are amd64 programs; the foreign packages' maintainer scripts, and the loader that lists a
# program's libraries, run under Debian 13's qemu-user through binfmt_misc
# (tests/package/emulation.sh).

# shellcheck source=tests/package/chroot.sh
source "$(dirname "${BASH_SOURCE[0]}")/../package/chroot.sh"
# shellcheck source=tests/package/emulation.sh
source "$(dirname "${BASH_SOURCE[0]}")/../package/emulation.sh"

cross_release=bookworm

cross_tarball() { echo "$HOME/.cache/varnok/cross-$cross_release-$1.tar"; }

# The GNU triplet of a Debian architecture, as the cross compilers and library folders name it.
cross_triplet() {
    case $1 in
        arm64) echo aarch64-linux-gnu ;;
        *) echo "no cross build of the guest for the architecture '$1' (arm64)" >&2; return 1 ;;
    esac
}

# Usage: ensure_cross_tarball ARCH
ensure_cross_tarball() {
    local arch=$1 tarball
    tarball=$(cross_tarball "$arch")
    [[ -s $tarball ]] && return 0
    ensure_emulator "$arch"
    mkdir -p "$(dirname "$tarball")"
    mmdebstrap --variant=apt --architectures="amd64,$arch" --format=tar --dpkgopt=force-unsafe-io \
        --include="crossbuild-essential-$arch,cmake,ninja-build,qt6-base-dev-tools,pkgconf:$arch" \
        --include="qt6-base-dev:$arch,libgtest-dev:$arch,busybox-static:$arch,udev:$arch" \
        "$cross_release" "$tarball.new" "$(host_mirror)"
    mv "$tarball.new" "$tarball"
}

# Unpacks the root into the folder, once.
# Usage: ensure_cross_root ARCH FOLDER
ensure_cross_root() {
    local arch=$1 folder=$2
    [[ -f $folder/.unpacked ]] && return 0
    ensure_cross_tarball "$arch"
    rm -rf "$folder"
    mkdir -p "$folder"
    tar -x -C "$folder" -f "$(cross_tarball "$arch")"
    touch "$folder/.unpacked"
}

# Builds hardware-guest in the root's /build (kept for the next run) from the source tree,
# which is bound to /src; cmake is told of the cross build as debhelper tells it, and finds Qt's
# amd64 tools by itself. The mounts live in a namespace of their own and end with the build.
# Usage: build_cross_guest ARCH ROOT SOURCE
build_cross_guest() {
    local arch=$1 folder=$2 source=$3 triplet configure
    triplet=$(cross_triplet "$arch")
    mkdir -p "$folder/src" "$folder/build"
    configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_SYSTEM_NAME=Linux
        "-DCMAKE_SYSTEM_PROCESSOR=${triplet%%-*}" "-DCMAKE_CXX_COMPILER=$triplet-g++"
        "-DPKG_CONFIG_EXECUTABLE=/usr/bin/$triplet-pkg-config")
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private sh -ec '
        source=$1 folder=$2
        shift 2
        mount --bind "$source" "$folder/src"
        mount -t proc proc "$folder/proc"
        mount --rbind /dev "$folder/dev"
        [ -f "$folder/build/CMakeCache.txt" ] || chroot "$folder" cmake -S /src -B /build "$@"
        chroot "$folder" cmake --build /build --target hardware-guest -j 2
    ' build "$source" "$folder" "${configure[@]}"
}
