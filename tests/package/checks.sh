#!/usr/bin/env bash
# Debian's checks of a built package, after tools/package.sh has built it with sbuild:
# - reproducible: a second build, at another path, later, in another locale and time zone,
#   must give the same .deb files, byte for byte;
# - piuparts: installing, removing and purging leave nothing behind, also after an upgrade from
#   the first package users installed (0.1.0-1, kept beside this script) and from the build
#   before this one, when there is one;
# - autopkgtest: the tests of the installed package (debian/tests/), in a clean testbed.
# One line per check; the logs stay in OUT.
#
# Usage: tests/package/checks.sh DSC RELEASE OUT
set -euo pipefail

dsc=$1 release=$2 out=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/package
# shellcheck source=tools/steps.sh
source "$root/tools/steps.sh"
# shellcheck source=tests/package/chroot.sh
source "$here/chroot.sh"
# shellcheck source=tests/package/sbuild.sh
source "$here/sbuild.sh"
"$root/tools/install-packages.sh" piuparts autopkgtest

sudo_cmd=()
((EUID == 0)) || sudo_cmd=(sudo)
debs=("$out"/varnok-loader_*.deb)

same_packages() {
    local deb status=0
    for deb in "$out"/*.deb; do
        if cmp "$deb" "$out/again/$(basename "$deb")"; then
            echo "same: $(basename "$deb")"
        else
            status=1
        fi
    done
    return "$status"
}
# sbuild 0.85 takes the build's environment only from a configuration file.
build_again() {
    mkdir -p "$out/again"
    cat >"$out/again/sbuild.conf" <<'END'
$build_environment = { 'LC_ALL' => 'C.UTF-8', 'LANG' => 'C.UTF-8', 'TZ' => 'Pacific/Kiritimati' };
1;
END
    SBUILD_CONFIG=$out/again/sbuild.conf DEB_BUILD_OPTIONS=nocheck \
        build_package "$dsc" "$release" amd64 "$out/again" --build-path=/build/another/path/varnok-loader
}
step "Building it again elsewhere (reproducibility)" "$out/again.log" build_again
step "Comparing the two builds' .deb files" "$out/reproducible.log" same_packages

# piuparts installs the earlier versions from a repository of its own, bind-mounted into its
# chroot; apt there takes the newest one it has, so each earlier version gets a run.
piuparts_upgrade_from() {
    local old_deb=$1 repo
    repo=$(mktemp -d)
    cp "$old_deb" "$repo/"
    (cd "$repo" && dpkg-scanpackages --multiversion . >Packages)
    "${sudo_cmd[@]}" piuparts --basetgz="$(piuparts_base "$release")" --distribution="$release" \
        --mirror="$(host_mirror) main" --bindmount="$repo" \
        --extra-repo="deb [trusted=yes] file://$repo ./" \
        "${debs[@]}"
    rm -rf "$repo"
}
piuparts_base() {
    local base=$HOME/.cache/sbuild/$1-amd64-minbase.tar.gz
    [[ -s $base ]] || mmdebstrap --variant=minbase "$1" "$base" "$(host_mirror)" >/dev/null
    echo "$base"
}
step "piuparts: install, upgrade from 0.1.0-1, purge" "$out/piuparts.log" \
    piuparts_upgrade_from "$here/varnok-loader_0.1.0-1_amd64.deb"
if [[ -f $out/previous/varnok-loader_amd64.deb ]]; then
    step "piuparts: upgrade from the build before" "$out/piuparts-previous.log" \
        piuparts_upgrade_from "$out/previous/varnok-loader_amd64.deb"
fi
mkdir -p "$out/previous"
cp "$(ls "$out"/varnok-loader_*_amd64.deb)" "$out/previous/varnok-loader_amd64.deb"

# autopkgtest's status 2 says that a test was skipped and none failed: a test that the release
# cannot run (udevadm verify) is skipped, and says so in the summary.
run_autopkgtest() {
    local status=0
    autopkgtest -U --output-dir="$out/autopkgtest" "$out"/*.changes -- \
        unshare --release="$release" --arch=amd64 || status=$?
    ((status == 0 || status == 2))
}
rm -rf "$out/autopkgtest"
step "autopkgtest of the installed package" "$out/autopkgtest.log" run_autopkgtest
sed -n '/^@@@@* summary/,$p' "$out/autopkgtest.log"
