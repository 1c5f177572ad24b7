# Sourced by tools/run.sh and tools/bench.sh: start_virtual_display starts a virtual X display
# (Xvfb) and exports its DISPLAY; its process is $virtual_display_pid, for the caller to end.
# Xvfb picks a free display number itself and reports it on its standard output; without an
# authority file it needs no temporary folder (xvfb-run leaves one behind when it is stopped by
# a signal), and on SIGTERM it removes its own socket and lock.
start_virtual_display() {
    coproc VIRTUAL_DISPLAY { exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null; }
    virtual_display_pid=$VIRTUAL_DISPLAY_PID
    local number
    if ! read -r number <&"${VIRTUAL_DISPLAY[0]}"; then
        echo "The virtual X display did not start." >&2
        return 1
    fi
    export DISPLAY=":$number"
}
