# shellcheck shell=bash
# Sourced by the tiers that boot Debian's kernel under QEMU (tools/hardware-test.sh,
# tools/session-test.sh): the kernel package is downloaded once into the given folder and
# unpacked there, never installed.

# Sets kernel_version and kernel_dir; downloads and unpacks only on the first run.
# Usage: fetch_kernel FOLDER
fetch_kernel() {
    local folder=$1 package download
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')
    if [[ -z $package ]]; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ { print $2; exit }')
    fi
    kernel_version=${package#linux-image-}
    kernel_dir=$folder/$package
    if [[ -f $kernel_dir/boot/vmlinuz-$kernel_version ]]; then
        return
    fi
    echo "Downloading $package"
    # As root, apt hands the download to its unprivileged user _apt, which must be able to
    # write where it goes; a build folder inside someone's home may be closed to it.
    download=$(mktemp -d)
    if ((EUID == 0)) && id _apt >/dev/null 2>&1; then
        chown _apt "$download"
    fi
    (cd "$download" && apt-get download -q "$package")
    # A newer kernel replaces the one kept from before.
    rm -rf "$folder"
    mkdir -p "$folder"
    mv "$download"/*.deb "$folder/"
    rmdir "$download"
    dpkg-deb -x "$folder/$package"_*.deb "$kernel_dir"
}
