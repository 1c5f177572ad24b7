# shellcheck shell=bash
# Sourced: the clean chroots that sbuild builds in and that autopkgtest and piuparts test in,
# one tarball per release and architecture in ~/.cache/sbuild/, where sbuild's and
# autopkgtest's unshare modes look for them by name. Made once with mmdebstrap; each build
# updates the package lists in its own copy, so a kept tarball does not go stale.

# The mirror the host's apt uses for its own release, as a user of this machine would pick.
host_mirror() {
    local codename mirror
    codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    mirror=$(apt-cache policy 2>/dev/null |
        awk -v suite="$codename/main" '$3 == suite && $2 ~ /^https?:/ { print $2; exit }')
    echo "${VARNOK_MIRROR:-${mirror:-http://deb.debian.org/debian}}"
}

chroot_tarball() { echo "$HOME/.cache/sbuild/$1-$2.tar"; }

# An unprivileged user namespace maps the chroot's users onto a range of the caller's
# subordinate ids; adduser gives ordinary users one, root has none until given one.
ensure_subordinate_ids() {
    local user
    user=$(id -un)
    if grep -q "^$user:" /etc/subuid 2>/dev/null && grep -q "^$user:" /etc/subgid 2>/dev/null; then
        return 0
    fi
    if ((EUID == 0)); then
        usermod --add-subuids 100000-165535 --add-subgids 100000-165535 "$user"
        return 0
    fi
    echo "$user has no subordinate user and group ids, which the clean chroots need; run" \
         "\"sudo usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user\"," \
         "then this command again" >&2
    return 1
}

# Usage: ensure_chroot_tarball RELEASE ARCH
ensure_chroot_tarball() {
    local release=$1 arch=$2 tarball
    # A build chroot is thrown away after each build: dpkg need not sync each file it unpacks,
    # which makes installing the Build-Depends several times slower.
    local options=(--dpkgopt=force-unsafe-io)
    tarball=$(chroot_tarball "$release" "$arch")
    ensure_subordinate_ids
    if [[ -s $tarball ]]; then
        echo "kept: $tarball"
        return 0
    fi
    # A mirror's snapshot of unstable may carry a Release file past its Valid-Until date.
    [[ $release != unstable ]] || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    mkdir -p "$(dirname "$tarball")"
    mmdebstrap --variant=buildd --format=tar --arch="$arch" "${options[@]}" "$release" "$tarball.new" \
        "$(host_mirror)"
    mv "$tarball.new" "$tarball"
}
