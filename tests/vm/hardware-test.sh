#!/usr/bin/env bash
# The program against real USB-serial adapters: Debian's kernel boots under QEMU with QEMU's
# emulated FTDI adapter, so the kernel's own usbserial and ftdi_sio drivers make /dev/ttyUSB0.
# The window and controller run inside, driven by tests/hardware/HardwareGuest.cpp;
# tests/vm/hardware_check.py starts the machine, plays the device's end of the adapter, unplugs
# and replugs it, and checks what reached the chip and the line. Then, in the same boot, it
# plugs in one model chip after another (tests/hardware/models/, through QEMU's usb-redir), each
# met by the kernel's own cp210x, ch341 or pl2303 driver and by a fresh window.
#
# The machine is an amd64 PC, or with --arch arm64 QEMU's Arm virt board with Debian's arm64
# kernel, both emulated (TCG). For arm64 the program inside is cross-built, and its busybox, udev
# and libraries come from a Debian 12 root of amd64 and arm64 packages (tests/vm/cross-guest.sh);
# the chip models and the checks stay on the host. The kernel package is downloaded once into
# the build folder and unpacked there, never installed. QEMU runs under `timeout`, and the
# checker stops it on any exit of its own, so nothing is left running.
#
# Usage: tests/vm/hardware-test.sh [BUILD_DIR] [--debian RELEASE] [--arch amd64|arm64] [--wrong CHIP]
# (by hand: tools/hardware-test.sh, which runs this script)
# With a build folder (as the suite runs it), that build is tested as it stands; without one,
# the program is set up and built first. The kernel is the one of the host's Debian release, or
# of the release named with --debian (bookworm: 6.1, trixie: 6.12). --wrong makes the model of
# CHIP give the one wrong answer its checks must catch: that run must fail.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
given_build_dir=
wrong_chip=
asked_release=
arch=amd64
while (($#)); do
    case $1 in
        --wrong) wrong_chip=$2; shift 2 ;;
        --debian) asked_release=$2; shift 2 ;;
        --arch) arch=$2; shift 2 ;;
        *) given_build_dir=$1; shift ;;
    esac
done
build_dir=${given_build_dir:-${VARNOK_BUILD_DIR:-$root/build}}
work=$(realpath -m "$build_dir/hardware")
# shellcheck source=tests/vm/fetch-kernel.sh
source "$root/tests/vm/fetch-kernel.sh"
# shellcheck source=tests/vm/cross-guest.sh
source "$root/tests/vm/cross-guest.sh"

# The kernel's modules, under its drivers/ folder, in the order each needs the ones before it:
# the USB stack, after whatever the machine's own ports need.
usb_modules=(usb/common/usb-common usb/core/usbcore usb/host/xhci-hcd usb/host/xhci-pci usb/serial/usbserial
    usb/serial/ftdi_sio usb/serial/cp210x usb/serial/ch341 usb/serial/pl2303)
# The chips plugged in after the FTDI adapter, in order, each with what it must do: the table
# rate of the CP2102 and CP2108 is refused; the others work; one goes in the middle of a record.
chips=(CP2102:refused CP2108:refused CP2104:works CP2102N:works CH340:works PL2303HX:works CH340:unplugged)

# Sets what differs between the machines: QEMU's package; where the guest's programs and
# libraries come from (guest_root: the host's own files for amd64, the cross root for arm64,
# whose own loader lists a program's libraries); the ports the program's console and the udev
# events leave by, with their settings, and the modules those ports need. The PC has the 8250
# ports ttyS1 and ttyS2 beside the kernel's console; the virt board's one PL011 is the kernel's
# console, so the other two are virtio consoles, which have no line speed.
choose_arch() {
    case $arch in
        amd64)
            qemu_package=qemu-system-x86
            guest_root='' guest_build=$build_dir list_command=(ldd)
            program_port=/dev/ttyS1 udev_port=/dev/ttyS2 port_settings='115200 raw' port_modules=() ;;
        arm64)
            qemu_package=qemu-system-arm
            guest_root=$work/root-$arch guest_build=/build list_command=(/lib/ld-linux-aarch64.so.1 --list)
            program_port=/dev/hvc0 udev_port=/dev/hvc1 port_settings=raw
            port_modules=(virtio/virtio_pci_legacy_dev virtio/virtio_pci_modern_dev virtio/virtio_pci
                char/virtio_console) ;;
        *) echo "no hardware test for the architecture '$arch' (amd64, arm64)" >&2; exit 2 ;;
    esac
}

install_tools() {
    local cross=()
    [[ $arch == amd64 ]] || cross=(mmdebstrap)
    "$root/tools/install-packages.sh" "$qemu_package" busybox-static cpio python3 libusbredirparser-dev \
        xz-utils zstd udev "${cross[@]}"
}

# Runs a command on the guest's root: the host's own for amd64, in the cross root otherwise
# (its foreign programs under emulation).
in_guest_root() {
    if [[ -z $guest_root ]]; then
        "$@"
    else
        chroot "$guest_root" "$@"
    fi
}

# The libraries that ldd names for a file of the guest's root, with the dynamic loader, as paths
# in that root.
list_libraries() {
    in_guest_root "${list_command[@]}" "$1" |
        awk '/=> \// { print $3 } /^[ \t]*\/[^ ]*ld-linux/ { print $1 }'
}

# Copies every library that list_libraries names for the files, to the same path under the
# image root.
copy_libraries() {
    local image=$1 file library
    shift
    for file in "$@"; do
        list_libraries "$file" | while read -r library; do
            if [[ ! -e $image$library ]]; then
                mkdir -p "$image$(dirname "$library")"
                cp -L "$guest_root$library" "$image$library"
            fi
        done
    done
}

write_init() {
    local modules=("${@:2}")
    cat >"$1/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in ${modules[*]}; do
    insmod /modules/\$module.ko
done
# The program's console goes to a port of its own, which the host reads as a file.
stty -F $program_port $port_settings
# The package's udev rule as udev applies it to each adapter's tty: udev's daemon runs with
# that rule and one of the test's, which records the driver of the adapter's USB interface, and
# every tty's event goes to a third port, with the tags the rule gave it.
mkdir -p /run
udevd --daemon --resolve-names=never
stty -F $udev_port $port_settings
udevadm monitor --udev --property --subsystem-match=tty >$udev_port &
# The adapter plugged in from the start came before the daemon.
sleep 0.5
udevadm trigger --action=add --subsystem-match=tty
mkdir -m 0700 /tmp/runtime
export QT_QPA_PLATFORM=offscreen HOME=/tmp XDG_RUNTIME_DIR=/tmp/runtime
/bin/hardware-guest ${chips[*]#*:} >$program_port 2>&1
echo "hw: exit \$?" >$program_port
poweroff -f
EOF
    chmod +x "$1/init"
}

build_initramfs() {
    local image=$work/initramfs module plugin udevd modules=()
    rm -rf "$image"
    mkdir -p "$image"/{bin,dev,proc,sys,tmp,modules}
    # udev's daemon is udevadm under another name, through a link that names a path in the root.
    udevd=$(in_guest_root find /usr/lib/systemd /lib/systemd -name systemd-udevd -print -quit)
    udevd=$(in_guest_root readlink -f "$udevd")
    plugin=$(in_guest_root find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' -print -quit)
    cp "$guest_root/bin/busybox" "$image/bin/"
    cp "$guest_root$guest_build/tests/hardware/hardware-guest" "$image/bin/"
    cp "$guest_root/bin/udevadm" "$image/bin/"
    cp "$guest_root$udevd" "$image/bin/udevd"
    mkdir -p "$image/usr/lib/udev/rules.d"
    cp "$root/packaging/70-varnok-loader.rules" "$image/usr/lib/udev/rules.d/"
    # The parent that SUBSYSTEMS=="usb" with a driver finds first is the adapter's USB interface;
    # $driver is udev's own substitution.
    # shellcheck disable=SC2016
    echo 'SUBSYSTEM=="tty", SUBSYSTEMS=="usb", DRIVERS=="?*", ENV{INTERFACE_DRIVER}="$driver"' \
        >"$image/usr/lib/udev/rules.d/99-interface-driver.rules"
    for module in "${port_modules[@]}" "${usb_modules[@]}"; do
        # A kernel may have a module built in (Debian 13's arm64 kernel has virtio's).
        if ! grep -q "/$module.ko" "$kernel_modules/modules.builtin"; then
            copy_plain_module "$module" "$image/modules/${module##*/}.ko"
            modules+=("${module##*/}")
        fi
    done
    mkdir -p "$image$(dirname "$plugin")"
    cp -L "$guest_root$plugin" "$image$plugin"
    copy_libraries "$image" "$guest_build/tests/hardware/hardware-guest" /bin/udevadm "$udevd" "$plugin"
    cp -rL --parents /etc/fonts /usr/share/fonts/truetype/dejavu "$image"
    write_init "$image" "${modules[@]}"
    (cd "$image" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"
}

main() {
    choose_arch
    install_tools
    if [[ -z $given_build_dir ]]; then
        "$root/tools/setup.sh"
    fi
    choose_release "$asked_release"
    mkdir -p "$work"
    if [[ -n $guest_root ]]; then
        # The root's own loader lists the libraries to copy.
        ensure_emulator "$arch"
        ensure_cross_root "$arch" "$guest_root"
        build_cross_guest "$arch" "$guest_root" "$root"
    fi
    fetch_kernel "$work/kernel" "$arch"
    build_initramfs
    # What an upload puts on the line does not hang on the processor: the host's build says it.
    "$build_dir/tests/hardware/hardware-guest" --expected-uploads >"$work/expected-uploads.txt"
    timeout 330 python3 -B "$root/tests/vm/hardware_check.py" \
        --kernel "$kernel_dir/boot/vmlinuz-$kernel_version" --kernel-version "$kernel_version" \
        --initrd "$work/initramfs.cpio.gz" --expected "$work/expected-uploads.txt" --work "$work/run" \
        --chip-model "$build_dir/tests/hardware/chip-model" --chips "${chips[*]}" --wrong "$wrong_chip" \
        --arch "$arch"
}

main "$@"
