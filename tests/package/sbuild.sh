# shellcheck shell=bash
# Sourced: one sbuild run, and what its summary says of lintian.

# shellcheck source=tests/package/emulation.sh
source "$(dirname "${BASH_SOURCE[0]}")/emulation.sh"

# One source package serves Debian 12, 13 and unstable, and a release's lintian asks for what
# another release's tools do not have or cannot know; an override file cannot say "on this
# release only" (an override of a tag a lintian does not know is itself a complaint). So each
# release's lintian leaves out these tags, each for the reason beside it.
tags_against_other_releases() {
    case $1 in
    bookworm)
        # The package states the policy of the release it is uploaded to, unstable's; Debian
        # 12's lintian knows its own policy only (4.6.2).
        echo newer-standards-version ;;
    trixie)
        # AppStream 1.0 wants a homepage in the metainfo, and the program has none to name: an
        # address made up for it would send people nowhere.
        echo appstream-metadata-validation-failed ;;
    *)
        # The homepage, as on Debian 13. Policy 4.7.4 and debhelper compat 14 came after Debian
        # 13, which the package is also for: 4.7.2 and compat 13 are what Debian 12 and 13
        # both know. The Priority and Rules-Requires-Root fields spell out what a newer dpkg
        # takes by default, and Debian 12's does not.
        echo appstream-metadata-validation-failed out-of-date-standards-version \
            package-uses-old-debhelper-compat-version redundant-priority-optional-field \
            redundant-rules-requires-root-no-field ;;
    esac
}

# Usage: build_package DSC RELEASE ARCH OUT [SBUILD_OPTION...]
# Builds the binary packages for ARCH in a clean amd64 chroot of RELEASE, with the build-time
# tests unless DEB_BUILD_OPTIONS says nocheck, and has that release's lintian read the .changes
# at the pedantic level; the amd64 build brings the source package too. Another ARCH is a cross
# build whose tests run under emulation (tests/package/emulation.sh). The results and the build
# log (OUT/build.log) go to OUT.
build_package() {
    local dsc=$1 release=$2 arch=$3 out=$4
    local changelog
    changelog=$(dirname "${BASH_SOURCE[0]}")/../../debian/changelog
    shift 4
    # shellcheck disable=SC2054 # --fail-on takes its levels with commas
    local lintian_options=(--pedantic --display-info --fail-on=error,warning,info,pedantic)
    local suppressed
    read -ra suppressed <<<"$(tags_against_other_releases "$release")"
    ((${#suppressed[@]} == 0)) || lintian_options+=("--suppress-tags=$(IFS=,; echo "${suppressed[*]}")")
    rm -f "$out"/*.deb "$out"/*.changes "$out"/*.build "$out/build.log"
    # The chroot by the release's name, the distribution by the changelog's: --dist also goes
    # into the .changes, which must agree with the changelog.
    local architecture status=0
    architecture_options "$arch"
    (cd "$out" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        sbuild --chroot-mode=unshare --chroot="$release-amd64" "${architecture[@]}" \
            --dist="$(dpkg-parsechangelog -l "$changelog" -S Distribution)" \
            --run-lintian --lintian-opts="${lintian_options[*]}" \
            --no-run-piuparts --no-run-autopkgtest "$@" "$dsc") || status=$?
    cp "$(ls "$out"/*.build | head -n 1)" "$out/build.log"
    return "$status"
}

# Sets architecture to sbuild's options for a native amd64 build with the source package, or a
# cross build for another architecture, whose tests need the emulator: sbuild's default profiles
# for one would leave the tests out (nocheck), and a DEB_BUILD_OPTIONS of our own keeps it from
# adding nocheck there too.
architecture_options() {
    if [[ $1 == amd64 ]]; then
        architecture=(--arch=amd64 --source)
        return
    fi
    local profiles=cross,nocheck
    if [[ ${DEB_BUILD_OPTIONS:-} != *nocheck* ]]; then
        profiles=cross
        ensure_emulator "$1"
    fi
    # A cross build's resolver hands its work to apt's external solver, which sbuild copies
    # from this host into a chroot that has none; a Debian 12 host's cannot run in a Debian 13
    # chroot (its libapt-pkg is gone there), so the chroot gets its own, apt-utils', in its place
    # (sbuild updates the package lists only after these commands).
    architecture=(--build=amd64 "--host=$1" --no-source "--profiles=$profiles"
        "--chroot-setup-commands=apt-get --quiet update"
        "--chroot-setup-commands=apt-get --quiet --yes --no-install-recommends install apt-utils")
}

# Usage: lintian_passed BUILD_LOG
# sbuild's summary says whether lintian found anything; what it found is in the log.
lintian_passed() {
    sed -n '/^| Post Build Chroot.*|$/,/^| Cleanup .*|$/p' "$1" | grep -E '^(E|W|I|P|X): ' || true
    grep -q '^Lintian: pass$' "$1"
}
