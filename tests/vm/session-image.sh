# shellcheck shell=bash
# Sourced by tests/vm/session-test.sh: how the session test's Debian system is made. The image
# kept in the build folder is made again whenever this file changes. It uses root, work, deb,
# release, mirror, kernel_version and kernel_modules of the scripts that source it.
# shellcheck disable=SC2154
# Besides the package's own dependencies: systemd with udev and logind (which needs D-Bus and
# the PAM module), the console login, getfacl, modprobe for udev, and fonts for the window.
base_packages=(systemd systemd-sysv udev dbus libpam-systemd acl kmod login util-linux fonts-dejavu-core)
# Patterns inside the tree of what a test system needs no copy of; the image lives in the
# guest's memory.
unneeded=(usr/share/doc usr/share/man usr/share/locale usr/share/info 'var/cache/apt/*.bin'
          'var/cache/apt/archives/*.deb' 'var/lib/apt/lists/*_*')
# The graphics drivers that OpenGL, Vulkan and video decoding load at run time, by folder, and
# the vendor libraries that the GL dispatch loads (Mesa's, with LLVM behind them, are a third of
# the image): Qt's offscreen platform, all the guest shows a window on, loads none of them.
graphics_drivers=('usr/lib/*/dri' 'usr/lib/*/gbm' 'usr/lib/*/vdpau' 'usr/lib/*/va' 'usr/share/vulkan/icd.d'
                  'usr/lib/*/libEGL_*' 'usr/lib/*/libGLX_*' 'usr/lib/*/libvulkan_*')

# The package's dependencies by name, first choice of each alternative.
dependencies() {
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/ //g' | sort -u
}

# Everything the tree holds that udev needs to find the adapter's driver: the kernel's USB
# modules as the package has them, with the lists of built-in modules, and their index, made by
# the tree's own depmod, which reads the modules as that release compresses them.
add_usb_modules() {
    local tree=$1
    local modules=$tree/lib/modules/$kernel_version
    mkdir -p "$modules/kernel/drivers"
    cp -r "$kernel_modules/kernel/drivers/usb" "$modules/kernel/drivers/"
    cp "$kernel_modules"/modules.{order,builtin,builtin.modinfo} "$modules/"
    chroot "$tree" depmod "$kernel_version"
}

# Two users outside dialout: one logged in on the console, whose login shell runs what the
# driver asks for, and one who never logs in. The driver starts once the system is up.
configure_system() {
    local tree=$1 etc=$1/etc/systemd/system
    chroot "$tree" useradd -m -s /bin/bash seatuser
    chroot "$tree" useradd -m -s /bin/bash otheruser
    echo 'exec /usr/local/lib/session-test/in-session' >>"$tree/home/seatuser/.profile"
    mkdir -p "$etc/getty@tty1.service.d" "$etc/multi-user.target.wants"
    cat >"$etc/getty@tty1.service.d/autologin.conf" <<'EOF'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin seatuser --noclear %I $TERM
EOF
    # The serial ports carry the kernel's log and the driver's lines, not logins; nothing
    # periodic runs in a machine that lives for a minute.
    for unit in serial-getty@.service apt-daily.timer apt-daily-upgrade.timer dpkg-db-backup.timer \
                e2scrub_all.timer fstrim.timer systemd-tmpfiles-clean.timer; do
        ln -sf /dev/null "$etc/$unit"
    done
    cat >"$etc/session-test.service" <<'EOF'
[Unit]
Description=The package's session test
After=systemd-user-sessions.service getty@tty1.service

[Service]
Type=oneshot
ExecStart=/usr/local/lib/session-test/driver
EOF
    ln -s ../session-test.service "$etc/multi-user.target.wants/session-test.service"
    echo session >"$tree/etc/hostname"
}

# The whole tree becomes the initramfs; without /etc/initrd-release systemd runs it as the
# real system.
build_image() {
    local tree=$work/tree packages recipe started=$SECONDS pattern
    packages=$({ printf '%s\n' "${base_packages[@]}"; dependencies; } | sort -u | paste -sd, -)
    # A kept image serves as long as its packages, its kernel modules and this recipe are the same.
    recipe="$packages $kernel_version $(sha256sum <"$root/tests/vm/session-image.sh" | cut -d ' ' -f 1)"
    if [[ -f $work/image.cpio.zst && $(cat "$work/image.recipe" 2>/dev/null) == "$recipe" ]]; then
        return
    fi
    echo "Building the system image with $packages"
    rm -rf "$tree" "$work/image.cpio.zst" "$work/image.recipe"
    # debootstrap takes only real package names; apt then adds the package's dependencies, also
    # one that a newer release's package provides (Debian 13's libqt6core6t64: libqt6core6).
    local dependencies
    mapfile -t dependencies < <(dependencies)
    { debootstrap --variant=minbase --include="$(printf '%s\n' "${base_packages[@]}" | paste -sd, -)" \
          "$release" "$tree" "$mirror" &&
      chroot "$tree" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
          "${dependencies[@]}"; } >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log"; exit 1; }
    for pattern in "${unneeded[@]}"; do
        # shellcheck disable=SC2086 # the pattern is meant to expand here
        rm -rf "${tree:?}"/$pattern
    done
    python3 -B "$root/tests/vm/session_trim.py" "$tree" "${graphics_drivers[@]}"
    add_usb_modules "$tree"
    configure_system "$tree"
    du -sm "$tree" | cut -f 1 >"$work/image.megabytes"
    (cd "$tree" && find . | cpio -o -H newc --quiet | zstd -q -T0 -3) >"$work/image.cpio.zst"
    rm -rf "$tree"
    echo "$recipe" >"$work/image.recipe"
    echo "Figure: system image build (s): $((SECONDS - started))"
}
