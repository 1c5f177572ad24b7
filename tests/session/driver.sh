#!/bin/bash
# Root's part inside the booted system of tests/vm/session-test.sh, started by systemd once the
# system is up. It says what it sees on the second serial port in "session: ..." lines, which
# tests/vm/session_check.py reads; it waits for the host after "awaiting unplug" and
# "awaiting replug". The checks themselves are the host's.
exec >/dev/ttyS1 2>&1
stty -F /dev/ttyS1 raw
folder=/run/session-test
tools=/usr/local/lib/session-test
adapter=/dev/ttyUSB0
connection='was opened|encountered error'
cd /root
package=$(ls ./varnok-loader_*.deb)

say() { echo "session: $*"; }

# Polls up to SECONDS seconds for the command to succeed.
await() {
    local limit=$1 tenth
    shift
    for ((tenth = 0; tenth < limit * 10; tenth++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The ACL entry of the user at the computer on the adapter, or "none".
seat_acl() {
    udevadm settle
    getfacl -p "$adapter" 2>/dev/null | grep '^user:seatuser:' || echo none
}
has_seat_acl() { [[ $(seat_acl) == user:seatuser:rw- ]]; }

# Runs a command in the active session, through the user's login loop (in-session.sh).
in_session() {
    rm -f "$folder/answer"
    printf '%s\n' "$*" >"$folder/request.part"
    chown seatuser "$folder/request.part"
    mv "$folder/request.part" "$folder/request"
    await 90 test -f "$folder/answer" || echo "no answer from the session"
    cat "$folder/answer" 2>/dev/null
}

# The line in which the program says whether it connected.
connection_line() { grep -E "$connection" | head -n 1; }

replug() {
    say "awaiting unplug"
    await 30 test ! -e "$adapter"
    say "awaiting replug"
    await 30 test -e "$adapter"
}

session_state() {
    local id
    id=$(loginctl list-sessions --no-legend 2>/dev/null | awk '$3 == "seatuser" { print $1; exit }')
    [[ -n $id ]] && [[ $(loginctl show-session "$id" -p Active --value) == yes ]] &&
        loginctl show-session "$id" -p Seat -p TTY -p Active -p Remote | tr '\n' ' '
}

install -d -o seatuser -m 0755 "$folder"
await 60 session_state >/dev/null
say "session $(session_state)"
await 30 test -e "$adapter"
say "acl before $(seat_acl)"

# The program as the package holds it, before the package is installed.
dpkg-deb -x "$package" /opt/unpacked
say "before $(in_session "$tools/run-until 30 '$connection' env QT_QPA_PLATFORM=offscreen /opt/unpacked/usr/bin/varnok-loader" | connection_line)"

# The ttys that the package's installation makes udev look at again.
stdbuf -oL udevadm monitor --udev --subsystem-match=tty >"$folder/tty-events" &
monitor=$!
sleep 1
apt install -y "$package"
say "install status $?"
await 30 has_seat_acl
say "acl after install $(seat_acl)"
udevadm settle
kill "$monitor"
say "trigger $(awk '$1 == "UDEV" && $5 == "(tty)" { sub(".*/", "", $4); print $4 }' "$folder/tty-events" | sort -u | paste -sd ' ')"
say "installed $(in_session "$tools/run-until 30 '$connection' env QT_QPA_PLATFORM=offscreen varnok-loader" | connection_line)"
in_session "$tools/run-until 60 '^(uploaded|no adapter)' env QT_QPA_PLATFORM=offscreen $tools/session-guest" |
    sed 's/^/session: guest /'

# A second user, not in the session: no PAM, no logind session, only the user's own groups.
say "outside $("$tools/run-until" 30 "$connection" setpriv --reuid otheruser --regid otheruser --init-groups \
    env HOME=/home/otheruser QT_QPA_PLATFORM=offscreen varnok-loader | connection_line)"

replug
await 30 has_seat_acl
say "acl after replug $(seat_acl)"

# The same emulated adapter as a modem's port: the option driver (of built-in cellular modems)
# takes its USB interface once told its vendor and product; the rule must give that tty nothing.
interface=$(basename "$(readlink -f /sys/class/tty/ttyUSB0/device/..)")
modprobe option
echo "$interface" >/sys/bus/usb/drivers/ftdi_sio/unbind
echo "0403 6001" >/sys/bus/usb-serial/drivers/option1/new_id
await 30 test -e /sys/bus/usb/drivers/option/"$interface"
await 30 test -e "$adapter"
say "modem port driver $(basename "$(readlink -f "/sys/class/tty/ttyUSB0/device/driver")")"
say "acl on modem port $(seat_acl)"
# Unloading the driver forgets the product it was told; the adapter's own driver takes it back.
modprobe -r option
echo "$interface" >/sys/bus/usb/drivers/ftdi_sio/bind
await 30 has_seat_acl
say "acl back with ftdi_sio $(seat_acl)"

apt remove -y varnok-loader
say "remove status $?"
# The adapter stays plugged in while the package goes.
say "acl after remove $(seat_acl)"
replug
say "acl after remove and replug $(seat_acl)"
say "done"
systemctl poweroff
