# shellcheck shell=bash
# Sourced by the tiers that boot Debian's kernel under QEMU (tests/vm/hardware-test.sh,
# tests/vm/session-test.sh): which Debian release to boot, and its kernel package for amd64 or
# arm64, downloaded once into the given folder and unpacked there, never installed.

# Debian's releases by name, oldest first; the tiers boot those from bookworm on.
debian_releases=(bookworm trixie forky)
mirror=http://deb.debian.org/debian

# The release the tests run on, by the name /etc/os-release gives it.
host_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# The version number of a release (Debian 12 for bookworm), or nothing for a name Debian does
# not know.
release_number() {
    local index
    for index in "${!debian_releases[@]}"; do
        if [[ ${debian_releases[index]} == "$1" ]]; then
            echo $((12 + index))
            return
        fi
    done
}

# Sets release to the one named after --debian (the host's own without it), or stops with a
# message naming the releases the tiers know.
choose_release() {
    release=${1:-$(host_release)}
    if [[ -z $(release_number "$release") ]]; then
        echo "Debian release '$release' is not one of: ${debian_releases[*]}" >&2
        exit 2
    fi
}

# apt-get and apt-cache as they must run for the release and architecture (amd64 unless named):
# the host's own sources for the host's release on amd64, and otherwise a source list, package
# lists and an empty package status of their own, kept in the given folder, so that the host's
# apt is left as it was. Another architecture is apt's native one there.
# Usage: apt_for_release FOLDER [ARCH]
apt_for_release() {
    local folder=$1 arch=${2:-amd64} state
    apt_options=(-o DPkg::Lock::Timeout=600)
    if [[ $release == "$(host_release)" && $arch == amd64 ]]; then
        return
    fi
    state=$folder/apt
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" \
        >"$state/sources.list"
    apt_options+=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
    if [[ $arch != amd64 ]]; then
        touch "$state/status"
        apt_options+=(-o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
            -o "Dir::State::status=$state/status")
    fi
}

kernel_package() {
    apt-cache "${apt_options[@]}" depends "linux-image-$kernel_arch" 2>/dev/null |
        awk '/Depends: linux-image-/ { print $2; exit }' || true
}

# Sets kernel_version, kernel_dir and kernel_modules (the modules' folder, under lib/ or usr/lib/
# as the package keeps it) for the chosen release and architecture (amd64 unless named);
# downloads and unpacks only on the first run.
# Usage: fetch_kernel FOLDER [ARCH]
fetch_kernel() {
    local folder package
    kernel_arch=${2:-amd64}
    # apt reads a relative folder in its options as one under the root.
    folder=$(realpath -m "$1/$release")
    [[ $kernel_arch == amd64 ]] || folder+=-$kernel_arch
    mkdir -p "$folder"
    apt_for_release "$folder" "$kernel_arch"
    package=$(kernel_package)
    if [[ -z $package ]]; then
        apt-get "${apt_options[@]}" update -qq
        package=$(kernel_package)
    fi
    kernel_version=${package#linux-image-}
    kernel_dir=$folder/$package
    if [[ ! -f $kernel_dir/boot/vmlinuz-$kernel_version ]]; then
        download_kernel "$folder" "$package"
    fi
    kernel_modules=$(find "$kernel_dir" -maxdepth 4 -type d -path "*/lib/modules/$kernel_version" -print -quit)
}

download_kernel() {
    local folder=$1 package=$2 download
    echo "Downloading $package (Debian $(release_number "$release"), $release, $kernel_arch)"
    # As root, apt hands the download to its unprivileged user _apt, which must be able to
    # write where it goes; a build folder inside someone's home may be closed to it.
    download=$(mktemp -d)
    if ((EUID == 0)) && id _apt >/dev/null 2>&1; then
        chown _apt "$download"
    fi
    (cd "$download" && apt-get "${apt_options[@]}" download -q "$package")
    # A newer kernel replaces the one kept from before.
    rm -rf "${folder:?}"/linux-image-*
    mv "$download"/*.deb "$folder/"
    rmdir "$download"
    dpkg-deb -x "$folder/$package"_*.deb "$kernel_dir"
}

# Copies a module of the kernel's drivers/ folder (as usb/serial/ch341) to the given file,
# uncompressed: Debian 13 compresses every module, and busybox's insmod reads only plain ones.
copy_plain_module() {
    local module=$1 target=$2 file
    file=$(find "$kernel_modules/kernel/drivers" -path "*/$module.ko*" -print -quit)
    case $file in
        *.ko) cp "$file" "$target" ;;
        *.ko.xz) xz -dc "$file" >"$target" ;;
        *.ko.zst) zstd -qdc "$file" >"$target" ;;
        *.ko.gz) gzip -dc "$file" >"$target" ;;
        *) echo "No module $module in $kernel_modules" >&2; return 1 ;;
    esac
}
