#!/usr/bin/env bash
# Installs the named Debian packages that are missing (apt-get; as root, or through sudo).
# With --build-depends SOURCE_DIR instead, installs what SOURCE_DIR/debian/control says a build
# needs and this system lacks (apt-get build-dep; dpkg-checkbuilddeps tells what lacks).
# With VARNOK_PACKAGE_LOG set, apt's output goes to that file instead of the screen.
set -euo pipefail

missing=()
apt_command=(install)
if [[ ${1:-} == --build-depends ]]; then
    source_dir=$(cd "${2:?usage: install-packages.sh --build-depends SOURCE_DIR}" && pwd)
    # dpkg-checkbuilddeps fails exactly when something is missing, which is what is asked here;
    # Debian 13's dpkg writes "unmet" in lower case.
    unmet=$(cd "$source_dir" && { dpkg-checkbuilddeps 2>&1 || true; } |
        sed -n 's/.*[Uu]nmet build dependencies: //p')
    # Each name alone, its version and build profile left out.
    read -ra missing <<<"$(sed 's/([^)]*)//g; s/<[^>]*>//g' <<<"$unmet")"
    apt_command=(build-dep "$source_dir/")
else
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    apt_command+=("${missing[@]}")
fi
((${#missing[@]} > 0)) || exit 0

sudo_cmd=()
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
        cat >&2 <<END
Installing these packages needs root rights, and sudo is not installed.
Either run this command again as root, or, as root, install sudo and give yourself the right
to use it, then run it again as yourself:
    apt-get install sudo && adduser $(id -un) sudo   (then log out and back in)
END
        exit 1
    fi
    sudo_cmd=(sudo)
fi

install_missing() {
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 -y -qq \
        --no-install-recommends "${apt_command[@]}"
}

count="${#missing[@]} packages"
((${#missing[@]} > 1)) || count="1 package"
log=${VARNOK_PACKAGE_LOG:-}
if [[ -z $log ]]; then
    echo "Installing $count: ${missing[*]}"
    install_missing
    exit 0
fi
printf 'Installing %s (log: %s) ... ' "$count" "$log"
start=$SECONDS
echo "apt-get install ${missing[*]}" >>"$log"
if ! install_missing >>"$log" 2>&1; then
    echo "FAILED"
    echo "Installing the packages failed; the whole output of apt is in $log" >&2
    exit 1
fi
echo "done ($((SECONDS - start)) s)"
