# shellcheck shell=bash
# Sourced: one sbuild run, and what its summary says of lintian.

# Usage: build_package DSC RELEASE OUT [SBUILD_OPTION...]
# Builds the source package and the binary packages in a clean chroot of RELEASE, with the
# build-time tests unless DEB_BUILD_OPTIONS says nocheck, and has that release's lintian read
# the .changes at the pedantic level. The results and the build log (OUT/build.log) go to OUT.
build_package() {
    local dsc=$1 release=$2 out=$3
    local changelog
    changelog=$(dirname "${BASH_SOURCE[0]}")/../../debian/changelog
    shift 3
    # shellcheck disable=SC2054 # --fail-on takes its levels with commas
    local lintian_options=(--pedantic --display-info --fail-on=error,warning,info,pedantic)
    case $release in
    bookworm)
        # The package states the policy of the release it is uploaded to, unstable (4.7.2);
        # Debian 12's lintian knows its own policy only (4.6.2).
        lintian_options+=(--suppress-tags=newer-standards-version) ;;
    *)
        # Debian 13's lintian validates the metainfo with AppStream 1.0, which wants a
        # homepage, and the program has none to name: an address made up for it would send
        # people nowhere. Debian 12's lintian knows no such tag, and an override of it there
        # would itself be a complaint.
        lintian_options+=(--suppress-tags=appstream-metadata-validation-failed) ;;
    esac
    rm -f "$out"/*.deb "$out"/*.changes "$out"/*.build "$out/build.log"
    # The chroot by the release's name, the distribution by the changelog's: --dist also goes
    # into the .changes, which must agree with the changelog.
    (cd "$out" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        sbuild --chroot-mode=unshare --chroot="$release-amd64" --arch=amd64 --source \
            --dist="$(dpkg-parsechangelog -l "$changelog" -S Distribution)" \
            --run-lintian --lintian-opts="${lintian_options[*]}" \
            --no-run-piuparts --no-run-autopkgtest "$@" "$dsc")
    cp "$(ls "$out"/*.build | head -n 1)" "$out/build.log"
}

# Usage: lintian_passed BUILD_LOG
# sbuild's summary says whether lintian found anything; what it found is in the log.
lintian_passed() {
    sed -n '/^| Post Build Chroot.*|$/,/^| Cleanup .*|$/p' "$1" | grep -E '^(E|W|I|P|X): ' || true
    grep -q '^Lintian: pass$' "$1"
}
