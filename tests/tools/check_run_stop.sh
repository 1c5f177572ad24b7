#!/usr/bin/env bash
# Stopping tools/run.sh on a machine without a display, as a newcomer does: Ctrl+C (SIGINT to
# the terminal's whole process group) and SIGTERM to the script alone. Either must end the
# program and the virtual X display the script started, and leave nothing in /tmp. The real
# scripts run on a stand-in project whose "program" is a shell that reports its display and
# sleeps, so that the test needs no build of the real program.
# Usage: check_run_stop.sh SOURCE_DIR
set -euo pipefail
set -m  # each started script in a process group of its own, as a shell's job is

source_dir=${1:?usage: check_run_stop.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/tools" "$work/tmp"
cp "$source_dir"/tools/{run.sh,setup.sh,steps.sh,install-packages.sh,virtual-display.sh} "$work/src/tools/"
cat >"$work/src/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(stand_in NONE)
add_custom_target(varnok-loader ALL
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/stand-in ${CMAKE_BINARY_DIR}/app/varnok-loader)
END
# Like Qt, the stand-in makes a runtime folder in the temporary folder when it is given none.
cat >"$work/src/stand-in" <<'END'
#!/bin/sh
mkdir -p "${XDG_RUNTIME_DIR:-$TMPDIR/runtime-$(id -un)}"
echo "$$ ${DISPLAY#:}" >"$REPORT.part" && mv "$REPORT.part" "$REPORT"
exec sleep 600
END
chmod +x "$work/src/stand-in"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# SIGNAL GROUP: sends the signal to the script's whole process group (Ctrl+C) or to the
# script alone.
stop_case() {
    local signal=$1 target=$2 report="$work/report-$1-$2"
    env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" REPORT="$report" \
        VARNOK_BUILD_DIR="$work/build" "$work/src/tools/run.sh" >"$work/run.log" 2>&1 &
    local script=$!
    for _ in $(seq 600); do
        [[ -f $report ]] && break
        sleep 0.1
    done
    if [[ ! -f $report ]]; then
        fail "SIG$signal to the $target: the stand-in never started"; cat "$work/run.log"
        kill -KILL -- "-$script"; wait "$script" || true
        return
    fi
    local program display
    read -r program display <"$report"
    if [[ $target == group ]]; then kill "-$signal" -- "-$script"; else kill "-$signal" "$script"; fi
    local status=0
    wait "$script" || status=$?
    echo "SIG$signal to the $target: run.sh ended with status $status"

    local left
    left=$(ps -o pid=,args= -g "$script" || true)
    [[ -z $left ]] || fail "SIG$signal to the $target left processes: $left"
    ! kill -0 "$program" 2>/dev/null || fail "SIG$signal to the $target left the program running"
    [[ ! -e /tmp/.X$display-lock && ! -e /tmp/.X11-unix/X$display ]] ||
        fail "SIG$signal to the $target left the lock or socket of display :$display in /tmp"
    [[ -z $(ls -A "$work/tmp") ]] || fail "SIG$signal to the $target left in TMPDIR: $(ls -A "$work/tmp")"
    kill -KILL -- "-$script" 2>/dev/null || true
}

stop_case INT group
stop_case TERM script
stop_case TERM group
((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "run.sh: every stop ended the program and the virtual display, and left nothing behind"
