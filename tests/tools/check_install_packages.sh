#!/usr/bin/env bash
# A first run on a machine with neither root rights nor sudo: tools/install-packages.sh must
# say what to do instead of failing on a missing sudo. The script runs as an ordinary user
# (nobody, when this test runs as root) with a PATH that holds only the commands it needs,
# so that no sudo can be found, and is asked for a package that is not installed.
set -euo pipefail

script=${1:?usage: check_install_packages.sh INSTALL_PACKAGES_SCRIPT}
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
for command in bash env dpkg-query grep id cat; do
    ln -s "$(command -v "$command")" "$bin/$command"
done
# A copy the ordinary user can read, wherever the checkout lives (a private temporary folder,
# a home folder of mode 0700).
install -m 644 "$script" "$bin/install-packages.sh"

as_user=()
if ((EUID == 0)); then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
status=0
output=$("${as_user[@]}" "$bin/env" PATH="$bin" bash "$bin/install-packages.sh" varnok-no-such-package 2>&1) || status=$?
echo "$output"

((status != 0)) || { echo "FAILED: the script succeeded"; exit 1; }
grep -q 'run this command again as root' <<<"$output" || { echo "FAILED: no advice to run as root"; exit 1; }
grep -q 'install sudo' <<<"$output" || { echo "FAILED: no advice to install sudo"; exit 1; }
! grep -q 'command not found' <<<"$output" || { echo "FAILED: a raw shell error"; exit 1; }
echo "without root and sudo: the script says what to do"
