# shellcheck shell=bash
# Sourced: programs of another processor run here under QEMU's user-mode emulation, so that a
# cross build runs its build-time tests on the processor it was built for. Debian 13's
# qemu-user (10.0) is the one taken on every host: Debian 12's (7.2) answers the termios2 calls
# that set the device's rate with ENOSYS. Its static binaries are unpacked into the cache,
# never installed, and the kernel's binfmt_misc hands it every program of those processors,
# in chroots too: the F flag has the kernel open the emulator once, at registration.

emulator_dir() { echo "$HOME/.cache/varnok/qemu-user"; }

# The ELF header's class (1: 32-bit, 2: 64-bit), byte order (1: little, 2: big endian) and
# machine number of each architecture Debian names.
elf_identity() {
    case $1 in
        arm64) echo "2 1 183 aarch64" ;;
        armhf) echo "1 1 40 arm" ;;
        s390x) echo "2 2 22 s390x" ;;
        *) echo "no emulator for the architecture '$1' (arm64, armhf, s390x)" >&2; return 1 ;;
    esac
}

# Usage: ensure_emulator ARCH
# Unpacks Debian 13's qemu-user once and registers its emulator for ARCH with binfmt_misc,
# unless the registration is already there. Needs root, as binfmt_misc does.
ensure_emulator() {
    local arch=$1 class order machine cpu
    read -r class order machine cpu <<<"$(elf_identity "$arch")"
    ensure_emulator_binaries
    [[ -f /proc/sys/fs/binfmt_misc/status ]] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [[ -f /proc/sys/fs/binfmt_misc/varnok-$cpu ]] && return 0
    binfmt_rule "$cpu" "$class" "$order" "$machine" >/proc/sys/fs/binfmt_misc/register
}

ensure_emulator_binaries() {
    local dir download
    dir=$(emulator_dir)
    [[ -x $dir/qemu-s390x ]] && return 0
    download=$(mktemp -d)
    chmod 755 "$download"  # apt downloads as its own user
    # shellcheck source=tests/vm/fetch-kernel.sh
    source "$(dirname "${BASH_SOURCE[0]}")/../vm/fetch-kernel.sh"
    release=trixie apt_for_release "$download"
    apt-get "${apt_options[@]}" -qq update
    (cd "$download" && apt-get "${apt_options[@]}" -qq download qemu-user)
    mkdir -p "$dir"
    dpkg-deb --fsys-tarfile "$download"/qemu-user_*.deb |
        tar -x -C "$dir" --strip-components=3 ./usr/bin/qemu-aarch64 ./usr/bin/qemu-arm ./usr/bin/qemu-s390x
    rm -rf "$download"
}

# A binfmt_misc rule that matches an executable or shared object (ET_EXEC 2 or ET_DYN 3: the
# mask drops the low bit) of the class, byte order and machine, whatever its OS/ABI byte.
binfmt_rule() {
    local cpu=$1 class=$2 order=$3 machine=$4 type machine_bytes mask_tail magic mask
    if ((order == 1)); then
        type='\x02\x00' machine_bytes=$(printf '\\x%02x\\x00' "$machine")
        mask_tail='\xfe\xff\xff\xff'
    else
        type='\x00\x02' machine_bytes=$(printf '\\x00\\x%02x' "$machine")
        mask_tail='\xff\xfe\xff\xff'
    fi
    magic=$(printf '\\x7fELF\\x%02x\\x%02x\\x01' "$class" "$order")'\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    magic+=$type$machine_bytes
    mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff'$mask_tail
    echo ":varnok-$cpu:M::$magic:$mask:$(emulator_dir)/qemu-$cpu:F"
}
