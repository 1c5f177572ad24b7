#!/usr/bin/env bash
# The README's two commands on a fresh system of another Debian release: makes a minimal root
# of that release with debootstrap, clones the current commit into it (what is committed, not
# the working tree), runs tools/run.sh there until the window is up and stops it, then
# tools/test.sh, every tier included (the emulated machines run under TCG). One PASS/FAIL line
# per step, with its time and the suite's summary; the exit status is that of the steps.
# The root is made anew each time and removed at the end, also when the script is stopped.
# Usage: tools/release-test.sh [--user] [--twice] RELEASE [BUILD_DIR]
#   --user   runs the commands as an ordinary user with sudo, not as root
#   --twice  runs tools/test.sh a second time, as a returning user would
# Needs root (debootstrap, chroot, mounts); run through sudo otherwise.
set -euo pipefail

as_user=false
twice=false
while [[ ${1:-} == --* ]]; do
    case $1 in
    --user) as_user=true ;;
    --twice) twice=true ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
release=${1:?usage: tools/release-test.sh [--user] [--twice] RELEASE [BUILD_DIR]}
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${2:-${VARNOK_BUILD_DIR:-$source/build}}
if ((EUID != 0)); then
    echo "Making a root with debootstrap and entering it needs root rights; run it through sudo." >&2
    exit 1
fi
work=$build_dir/release-$release
mkdir -p "$work"
# debootstrap makes the root; xwininfo, from the host, sees the window on the root's display.
VARNOK_PACKAGE_LOG=$work/packages.log "$source/tools/install-packages.sh" debootstrap x11-utils
target=$work/root
# The packages debootstrap fetched last time; it checks each against the archive's index and
# fetches again only what changed there, so the kept ones never make the root stale.
cache=$work/debootstrap-cache
commit=$(git -C "$source" rev-parse HEAD)

# shellcheck source=tests/package/chroot.sh
source "$source/tests/package/chroot.sh"
mirror=$(host_mirror)

mounted=()
# The processes inside the root. One find for all: a command per process would take seconds on
# a loaded machine, between two looks for the window. A process stuck in the kernel can hold up
# a look at its /proc entry, hence the time limit.
user_pids() {
    timeout 20 find /proc -mindepth 2 -maxdepth 2 -name root -lname "$target*" 2>/dev/null | cut -d / -f 3
}
clean_up() {
    trap - EXIT INT TERM HUP
    local pids index
    # Whatever still runs inside the root (a stopped step's children) goes first, so that
    # nothing holds a mount.
    mapfile -t pids < <(user_pids)
    ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null || true
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount -R "${mounted[index]}" 2>/dev/null || umount -R -l "${mounted[index]}" || true
    done
    # Never remove across a mount that is still there: that would reach into the host's /dev.
    if findmnt -rn -o TARGET | grep -q "^$target"; then
        echo "Leaving $target in place: something is still mounted under it" >&2
    else
        rm -rf --one-file-system "$target"
    fi
}
trap clean_up EXIT
trap 'clean_up; exit 130' INT
trap 'clean_up; exit 143' TERM
trap 'clean_up; exit 129' HUP

failures=0
# NAME SECONDS STATUS [DETAIL]: the one line of a step.
report() {
    local verdict=PASS
    (($3 == 0)) || { verdict=FAIL; failures=$((failures + 1)); }
    printf '%s: %s (%d min %02d s)%s\n' "$verdict" "$1" $(($2 / 60)) $(($2 % 60)) "${4:+: $4}"
}

mount_into() {
    local point=$target$1
    shift
    mount "$@" "$point"
    mounted+=("$point")
    # A bind of the host's tree must not pass the unmounts at the end back to the host.
    [[ $1 != --rbind ]] || mount --make-rslave "$point"
}

make_root() {
    rm -rf --one-file-system "$target"
    mkdir -p "$target" "$cache"
    debootstrap --variant=minbase --cache-dir="$cache" "$release" "$target" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log"; return 1; }
    mount_into /proc -t proc proc
    mount_into /sys --rbind /sys
    mount_into /dev --rbind /dev
    mount_into /run -t tmpfs -o mode=0755 tmpfs
    # As the README's reader does before anything else: git, to get the source.
    if ! { in_root_as_root apt-get -qq update &&
        in_root_as_root env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends \
            git ca-certificates; } >>"$work/debootstrap.log" 2>&1; then
        tail -n 20 "$work/debootstrap.log"
        return 1
    fi
    home=/root
    if $as_user; then
        home=/home/tester
        in_root_as_root env DEBIAN_FRONTEND=noninteractive apt-get -qq install -y --no-install-recommends \
            sudo >>"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log"; return 1; }
        in_root_as_root useradd -m -s /bin/bash -G sudo tester
        echo 'tester ALL=(ALL) NOPASSWD: ALL' >"$target/etc/sudoers.d/tester"
        chmod 0440 "$target/etc/sudoers.d/tester"
    fi
    git clone -q --no-hardlinks "$source" "$target$home/varnok-loader"
    git -C "$target$home/varnok-loader" checkout -q --detach "$commit"
    # The clean chroots of the package test cannot be made inside a chroot: the package built
    # for this release outside (tools/package.sh --release RELEASE) comes in, when there is one.
    if [[ -d $build_dir/debian/$release ]]; then
        mkdir -p "$target$home/varnok-loader/build/debian"
        cp -r "$build_dir/debian/$release" "$target$home/varnok-loader/build/debian/"
    fi
    ! $as_user || in_root_as_root chown -R tester: "$home/varnok-loader"
}

# A login's plain environment: no LANG, as in a fresh root; no display.
in_root_as_root() {
    chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        TERM=dumb "$@"
}
in_root() {
    if $as_user; then
        in_root_as_root /usr/sbin/runuser -u tester -- /usr/bin/env -i HOME=/home/tester USER=tester \
            PATH=/usr/local/bin:/usr/bin:/bin TERM=dumb /bin/bash -c "cd ~/varnok-loader && exec $1"
    else
        in_root_as_root /bin/bash -c "cd ~/varnok-loader && exec $1"
    fi
}

# A viewable top-level window whose name holds VARNOK on the display the program was given.
window_up() {
    local pid display id
    for pid in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '*/varnok-loader' 2>/dev/null | cut -d / -f 3); do
        [[ $(readlink "/proc/$pid/root" 2>/dev/null) == "$target" ]] || continue
        display=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p')
        [[ -n $display ]] || continue
        for id in $(xwininfo -display "$display" -root -tree 2>/dev/null | awk '/"[^"]*VARNOK[^"]*"/ { print $1 }'); do
            xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
        done
    done
    return 1
}

# The process of tools/run.sh inside the root, as a user would signal it; the one started from
# here is chroot's (or runuser's) parent shell, which passes no signal on.
stop_run_script() {
    local pid
    for pid in $(user_pids); do
        [[ $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline") != *tools/run.sh* ]] || kill -TERM "$pid"
    done
}

# tools/run.sh in the background until the window shows (30 minutes at most: the first run
# installs and builds), then SIGTERM to the script, which must end and leave nothing running.
run_program() {
    local log=$work/run.log script status=0 started=$SECONDS
    in_root 'tools/run.sh' >"$log" 2>&1 &
    script=$!
    until window_up; do
        if ! kill -0 "$script" 2>/dev/null || ((SECONDS - started >= 1800)); then
            stop_run_script
            wait "$script" || true
            tail -n 20 "$log"
            return 1
        fi
        sleep 1
    done
    window_seconds=$((SECONDS - started))
    stop_run_script
    wait "$script" || status=$?
    sleep 1
    if [[ -n $(user_pids) ]]; then
        echo "left running after SIGTERM: $(user_pids | xargs -r ps -o args= -p)"
        return 1
    fi
    # 143 is the script's own answer to SIGTERM.
    ((status == 0 || status == 143)) || { tail -n 20 "$log"; return 1; }
}

# The suite's summary line and the names of the tests that failed.
suite_summary() {
    local log=$1
    {
        grep -E '^[0-9]+% tests passed' "$log" || echo "no summary"
        grep -E '^\s+[0-9]+ - ' "$log" | sed -E 's/^\s+[0-9]+ - //' | paste -sd, - | sed 's/^./failed: &/'
    } | paste -sd ';' - | sed 's/;/; /'
}

# NAME LOG
run_tests() {
    local name=$1 log=$work/$2 status=0
    step_start=$SECONDS
    # In the background: a signal to this script then acts at once, not when the suite ends.
    in_root 'tools/test.sh' >"$log" 2>&1 &
    wait $! || status=$?
    report "$name" $((SECONDS - step_start)) "$status" "$(suite_summary "$log")"
    sed -n '/^Time per test/,$p' "$log" | sed 's/^/    /'
    ((status == 0)) || echo "    the suite's output: $log"
}

who=root
! $as_user || who="a user with sudo"
echo "Debian $release from $mirror, commit ${commit:0:7}, as $who; logs in $work"
step_start=$SECONDS
status=0
make_root || status=$?
report "fresh minbase root with git" $((SECONDS - step_start)) "$status"
((status == 0)) || exit 1

step_start=$SECONDS
status=0
window_seconds=
run_program || status=$?
report "tools/run.sh until the window is up, then SIGTERM" $((SECONDS - step_start)) "$status" \
    "${window_seconds:+window after $window_seconds s; }$(grep -E '^(Installing|Configuring|Building)' "$work/run.log" |
        paste -sd ';' - | sed 's/;/; /g')"

run_tests "tools/test.sh" test.log
! $twice || run_tests "tools/test.sh again" test-again.log
((failures == 0))
