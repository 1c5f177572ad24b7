#!/usr/bin/env bash
# The package on a booted Debian (the host's release, or a newer one): systemd, udev and logind run, a user is logged in on the
# console with getty's autologin, and QEMU's emulated FTDI adapter is plugged in. Inside,
# tests/session/driver.sh installs and removes the package with apt and reports what each user
# gets; tests/vm/session_check.py plays the adapter's far end, unplugs and replugs it, and checks.
#
# The system image is made once with debootstrap and kept in the build folder
# (build/session/image.cpio.zst) until the packages it needs, the kernel or its recipe
# (tests/vm/session-image.sh) change. Every run adds the package, the driver and the guest program
# as a second, small archive. The kernel is the booted release's own, as the hardware test
# fetches it (tests/vm/fetch-kernel.sh). Needs root (debootstrap, chroot).
#
# Usage: tests/vm/session-test.sh [BUILD_DIR] [--debian RELEASE]
# (by hand: tools/session-test.sh, which runs this script)
# With a build folder (as the suite runs it), that build is tested as it stands; without one,
# the program is set up and built first. The system booted is the host's Debian release, or the
# release named with --debian (bookworm, trixie): the package built here, on the older release,
# must install on the newer one as it stands.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
given_build_dir=
asked_release=
while (($#)); do
    case $1 in
        --debian) asked_release=$2; shift 2 ;;
        *) given_build_dir=$1; shift ;;
    esac
done
build_dir=${given_build_dir:-${VARNOK_BUILD_DIR:-$root/build}}
# shellcheck source=tests/vm/fetch-kernel.sh
source "$root/tests/vm/fetch-kernel.sh"

# shellcheck source=tests/vm/session-image.sh
source "$root/tests/vm/session-image.sh"

install_tools() {
    "$root/tools/install-packages.sh" qemu-system-x86 debootstrap zstd cpio python3 dpkg-dev kmod binutils
}

# A package depends on the library versions of the release it was built on, which an older
# release does not have: say so before a machine is made for nothing.
refuse_older_release() {
    local host
    host=$(host_release)
    if (($(release_number "$release") < $(release_number "$host"))); then
        echo "A package built on Debian $(release_number "$host") ($host) cannot install on the older" \
             "Debian $(release_number "$release") ($release): its libraries are newer than $release has." \
             "Build the package on $release (the oldest release it is for) to test it there." >&2
        exit 2
    fi
}

# The package as Debian's tools build it (tools/package.sh: sbuild, in a clean chroot of the host's
# release); built here when the suite's package test has not built it yet.
find_package() {
    local debs=("$build_dir/debian/$(host_release)"/varnok-loader_*_amd64.deb)
    if [[ ! -f ${debs[0]} ]]; then
        VARNOK_BUILD_DIR=$build_dir "$root/tools/package.sh"
        debs=("$build_dir/debian/$(host_release)"/varnok-loader_*_amd64.deb)
    fi
    deb=${debs[0]}
}

# The parts that change from run to run, in an archive the kernel unpacks over the image.
build_run_archive() {
    local extra=$work/extra tools=$work/extra/usr/local/lib/session-test
    rm -rf "$extra"
    mkdir -p "$tools" "$extra/root"
    cp "$deb" "$extra/root/"
    cp "$root/tests/session/driver.sh" "$tools/driver"
    cp "$root/tests/session/in-session.sh" "$tools/in-session"
    cp "$root/tests/session/run-until.sh" "$tools/run-until"
    cp "$build_dir/tests/session/session-guest" "$tools/"
    (cd "$extra" && find . | cpio -o -H newc --quiet | zstd -q -3) >"$work/extra.cpio.zst"
    cat "$work/image.cpio.zst" "$work/extra.cpio.zst" >"$work/initrd.cpio.zst"
}

main() {
    choose_release "$asked_release"
    refuse_older_release
    work=$build_dir/session/$release
    install_tools
    if [[ -z $given_build_dir ]]; then
        "$root/tools/setup.sh"
    fi
    mkdir -p "$work"
    fetch_kernel "$build_dir/hardware/kernel"
    find_package
    build_image
    echo "Figure: system image: $(cat "$work/image.megabytes") MB unpacked," \
         "$(($(stat -c %s "$work/image.cpio.zst") / 1000000)) MB as its zstd archive"
    build_run_archive
    "$build_dir/tests/hardware/hardware-guest" --expected-uploads >"$work/expected-uploads.txt"
    timeout 780 python3 -B "$root/tests/vm/session_check.py" \
        --kernel "$kernel_dir/boot/vmlinuz-$kernel_version" --kernel-version "$kernel_version" \
        --initrd "$work/initrd.cpio.zst" --release "Debian $(release_number "$release") ($release)" \
        --image-megabytes "$(cat "$work/image.megabytes")" \
        --expected "$work/expected-uploads.txt" --work "$work/run"
}

main "$@"
