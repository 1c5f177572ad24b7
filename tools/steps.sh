# Sourced by the scripts in tools/: one line on screen per step, while the step's own output
# (the build, CMake) goes to a log in the build folder; on failure its end is shown and the
# log named.
step() {
    local message=$1 log=$2
    shift 2
    printf '%s ... ' "$message"
    local start=$SECONDS
    if "$@" >"$log" 2>&1; then
        echo "done ($((SECONDS - start)) s)"
        return 0
    else
        local status=$?
        echo "FAILED"
        tail -n 40 "$log" >&2
        echo "The whole output is in $log" >&2
        return "$status"
    fi
}
