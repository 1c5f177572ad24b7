#!/usr/bin/env bash
# Builds the Debian package as Debian does, with its checks (tools/package.sh --check: sbuild
# with the build-time tests, lintian, blhc, a second build that must give the same bytes,
# piuparts, autopkgtest), then unpacks the .deb and checks that everything sits where a desktop
# looks for it, that the desktop entry and the metainfo validate, that the dependencies were
# read off the binary, and that the version is the changelog's.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: check_deb.sh BUILD_DIR}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
release=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
# sbuild's chroots are user namespaces, which the kernel refuses to a process in a chroot: there
# (tools/release-test.sh's fresh root) the package comes from outside, built and checked for
# this release by tools/release-check.sh, and only its files are checked here.
if unshare --user true 2>/dev/null; then
    VARNOK_BUILD_DIR=$build_dir "$root/tools/package.sh" --release "$release" --check
elif compgen -G "$build_dir/debian/$release/varnok-loader_*_amd64.deb" >/dev/null; then
    echo "in a chroot, which can make no user namespace: checking the package built outside"
else
    echo "in a chroot, which can make no user namespace, and no package built outside" \
         "in $build_dir/debian/$release: run tools/package.sh --release $release outside first" >&2
    exit 1
fi
deb=$(ls "$build_dir/debian/$release"/varnok-loader_*_amd64.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"

failures=0
check() {
    if "$@"; then echo "ok: ${*: -1}"; else echo "FAILED: $*"; failures=$((failures + 1)); fi
}
check test -x "$work/root/usr/bin/varnok-loader"
check test -f "$work/root/usr/share/applications/org.varnok.Loader.desktop"
check test -f "$work/root/usr/share/icons/hicolor/scalable/apps/org.varnok.Loader.svg"
check test -f "$work/root/usr/share/metainfo/org.varnok.Loader.metainfo.xml"
check desktop-file-validate "$work/root/usr/share/applications/org.varnok.Loader.desktop"
# AppStream 1.0 warns of a missing homepage, and the program has none to name: that warning
# alone is let through, and an address made up to please the validator would send people
# nowhere; anything else at the pedantic level fails, with AppStream 0.16 as with 1.0.
appstream_passes() {
    local report
    report=$(appstreamcli validate --no-net --pedantic "$1" 2>&1) && return 0
    echo "$report"
    ! grep -E '^[EW]: ' <<<"$report" | grep -vq ': url-homepage-missing$'
}
check appstream_passes "$work/root/usr/share/metainfo/org.varnok.Loader.metainfo.xml"
check test -f "$work/root/usr/share/man/man1/varnok-loader.1.gz"
check test -f "$work/root/usr/share/doc/varnok-loader/copyright"
check grep -q 'TAG+="uaccess"' "$work/root/usr/lib/udev/rules.d/70-varnok-loader.rules"

# The scripts that apply the rule at once must leave a system without udev alone.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    check sh -n "$work/control/$script"
    if [[ ! -e /run/udev/control ]]; then
        check sh "$work/control/$script" "$([[ $script == postinst ]] && echo configure || echo remove)"
    fi
done

version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$work/root/usr/share/doc/varnok-loader/changelog.gz" | head -n 1 |
                    sed -n 's/^varnok-loader (\([^)]*\)).*/\1/p')
echo "Version: $version, changelog: $changelog_version"
check test "$version" = "$changelog_version"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check grep -q 'libqt6widgets6' <<<"$depends"
check grep -q 'libc6' <<<"$depends"
check grep -q 'hicolor-icon-theme' <<<"$depends"
# A native window on a Wayland desktop.
check test "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "package $(basename "$deb"): all checks passed"
