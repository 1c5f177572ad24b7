#!/usr/bin/env bash
# Builds the .deb from a build folder, unpacks it, and checks that everything sits where a
# desktop looks for it, that the desktop entry and the metainfo validate, and that the
# dependencies were read off the binary.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail

build_dir=${1:?usage: check_deb.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >cpack.log) ||
    { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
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
check appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/org.varnok.Loader.metainfo.xml"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check grep -q 'libqt6widgets6' <<<"$depends"
check grep -q 'libc6' <<<"$depends"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "package $(basename "$deb"): all checks passed"
