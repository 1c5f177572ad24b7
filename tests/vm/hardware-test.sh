#!/usr/bin/env bash
# The program against real USB-serial adapters: Debian's kernel boots under QEMU with QEMU's
# emulated FTDI adapter, so the kernel's own usbserial and ftdi_sio drivers make /dev/ttyUSB0.
# The window and controller run inside, driven by tests/hardware/HardwareGuest.cpp;
# tests/vm/hardware_check.py starts the machine, plays the device's end of the adapter, unplugs
# and replugs it, and checks what reached the chip and the line. Then, in the same boot, it
# plugs in one model chip after another (tests/hardware/models/, through QEMU's usb-redir), each
# met by the kernel's own cp210x, ch341 or pl2303 driver and by a fresh window.
#
# The kernel package is downloaded once into the build folder and unpacked there, never
# installed. QEMU runs under `timeout`, and the checker stops it on any exit of its own, so
# nothing is left running.
#
# Usage: tests/vm/hardware-test.sh [BUILD_DIR] [--debian RELEASE] [--wrong CHIP]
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
while (($#)); do
    case $1 in
        --wrong) wrong_chip=$2; shift 2 ;;
        --debian) asked_release=$2; shift 2 ;;
        *) given_build_dir=$1; shift ;;
    esac
done
build_dir=${given_build_dir:-${VARNOK_BUILD_DIR:-$root/build}}
work=$build_dir/hardware
# shellcheck source=tests/vm/fetch-kernel.sh
source "$root/tests/vm/fetch-kernel.sh"

# The USB stack in the order each module needs the ones before it.
modules=(common/usb-common core/usbcore host/xhci-hcd host/xhci-pci serial/usbserial serial/ftdi_sio
    serial/cp210x serial/ch341 serial/pl2303)
# The chips plugged in after the FTDI adapter, in order, each with what it must do: the table
# rate of the CP2102 and CP2108 is refused; the others work; one goes in the middle of a record.
chips=(CP2102:refused CP2108:refused CP2104:works CP2102N:works CH340:works PL2303HX:works CH340:unplugged)

install_tools() {
    "$root/tools/install-packages.sh" qemu-system-x86 busybox-static cpio python3 libusbredirparser-dev \
        xz-utils zstd udev
}

# Copies every library that ldd names for the files, with the dynamic loader, to the same path
# under the image root.
copy_libraries() {
    local image=$1 file
    shift
    for file in "$@"; do
        ldd "$file" | awk '/=> \// { print $3 } /^[ \t]*\/[^ ]*ld-linux/ { print $1 }' |
            while read -r library; do
                [[ -e $image$library ]] || cp -L --parents "$library" "$image"
            done
    done
}

write_init() {
    cat >"$1/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in ${modules[*]}; do
    insmod /modules/\$(basename \$module).ko
done
# The program's console goes to the second serial port, which the host reads as a file.
stty -F /dev/ttyS1 115200 raw
# The package's udev rule as udev applies it to each adapter's tty: udev's daemon runs with
# that rule and one of the test's, which records the driver of the adapter's USB interface, and
# every tty's event goes to the third serial port, with the tags the rule gave it.
mkdir -p /run
udevd --daemon --resolve-names=never
stty -F /dev/ttyS2 115200 raw
udevadm monitor --udev --property --subsystem-match=tty >/dev/ttyS2 &
# The adapter plugged in from the start came before the daemon.
sleep 0.5
udevadm trigger --action=add --subsystem-match=tty
mkdir -m 0700 /tmp/runtime
export QT_QPA_PLATFORM=offscreen HOME=/tmp XDG_RUNTIME_DIR=/tmp/runtime
/bin/hardware-guest ${chips[*]#*:} >/dev/ttyS1 2>&1
echo "hw: exit \$?" >/dev/ttyS1
poweroff -f
EOF
    chmod +x "$1/init"
}

build_initramfs() {
    local image=$work/initramfs module plugin
    rm -rf "$image"
    mkdir -p "$image"/{bin,dev,proc,sys,tmp,modules}
    cp /bin/busybox "$image/bin/"
    cp "$build_dir/tests/hardware/hardware-guest" "$image/bin/"
    cp /usr/bin/udevadm "$image/bin/"
    cp "$(find /usr/lib/systemd /lib/systemd -name systemd-udevd -print -quit)" "$image/bin/udevd"
    mkdir -p "$image/usr/lib/udev/rules.d"
    cp "$root/packaging/70-varnok-loader.rules" "$image/usr/lib/udev/rules.d/"
    # The parent that SUBSYSTEMS=="usb" with a driver finds first is the adapter's USB interface;
    # $driver is udev's own substitution.
    # shellcheck disable=SC2016
    echo 'SUBSYSTEM=="tty", SUBSYSTEMS=="usb", DRIVERS=="?*", ENV{INTERFACE_DRIVER}="$driver"' \
        >"$image/usr/lib/udev/rules.d/99-interface-driver.rules"
    for module in "${modules[@]}"; do
        copy_plain_module "usb/$module" "$image/modules/${module##*/}.ko"
    done
    plugin=$(find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' -print -quit)
    cp -L --parents "$plugin" "$image"
    copy_libraries "$image" "$image/bin/hardware-guest" "$image/bin/udevadm" "$image/bin/udevd" "$plugin"
    cp -rL --parents /etc/fonts /usr/share/fonts/truetype/dejavu "$image"
    write_init "$image"
    (cd "$image" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.cpio.gz"
}

main() {
    install_tools
    if [[ -z $given_build_dir ]]; then
        "$root/tools/setup.sh"
    fi
    choose_release "$asked_release"
    mkdir -p "$work"
    fetch_kernel "$work/kernel"
    build_initramfs
    "$build_dir/tests/hardware/hardware-guest" --expected-uploads >"$work/expected-uploads.txt"
    timeout 330 python3 -B "$root/tests/vm/hardware_check.py" \
        --kernel "$kernel_dir/boot/vmlinuz-$kernel_version" --kernel-version "$kernel_version" \
        --initrd "$work/initramfs.cpio.gz" --expected "$work/expected-uploads.txt" --work "$work/run" \
        --chip-model "$build_dir/tests/hardware/chip-model" --chips "${chips[*]}" --wrong "$wrong_chip"
}

main "$@"
