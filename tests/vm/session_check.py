#!/usr/bin/env python3
"""Boots the Debian system of the session test and checks what the package gives each user.

The host holds the far end of QEMU's emulated FTDI adapter, and QEMU's monitor (QMP) to unplug
and replug it. tests/session/driver.sh, root's part inside, says what it sees in "session: ..."
lines on the second serial port and waits for the host after "awaiting unplug" and "awaiting
replug". Prints one PASS or FAIL line per check, then "N passed, M failed", and exits non-zero
on any failure.
"""

import argparse
import signal
import subprocess
import sys
import time

import qemu_machine
from qemu_machine import Adapter, GuestLog, Monitor, Report, read_expected, stop_machine

QEMU_LIMIT_SECONDS = 720
STEP_LIMIT_SECONDS = 120
# Booting systemd under TCG is the longest step: about a minute alone, several on a machine
# that others load too.
BOOT_LIMIT_SECONDS = 360
PREFIX = "session: "
USER = "seatuser"
OTHER = "otheruser"
SEAT_ACL = f"user:{USER}:rw-"
GROUP_TEXT = "{} is not in the dialout group that ttyUSB0 belongs to"
OUTSIDE_TEXT = "the program runs outside the active session at the computer"
UPLOAD_LENGTH = 327


class Session:
    """The guest's lines, in order, each awaited once."""

    def __init__(self, path, machine):
        self.log = GuestLog(path)
        self.machine = machine
        self.seen = 0

    def lines(self):
        return [line[len(PREFIX):] for line in self.log.lines() if line.startswith(PREFIX)]

    def wait_for(self, text, limit=STEP_LIMIT_SECONDS):
        deadline = time.time() + limit
        while time.time() < deadline and self.machine.poll() is None:
            lines = self.lines()
            for index in range(self.seen, len(lines)):
                if lines[index].startswith(text):
                    self.seen = index + 1
                    return lines[index]
            time.sleep(0.05)
        raise RuntimeError(f"the guest never said '{PREFIX}{text}'")

    def value(self, name):
        return next((line[len(name) + 1:] for line in self.lines() if line.startswith(name + " ")), "")


def start_machine(args, paths):
    # The initramfs becomes a tmpfs of at most half the memory, and the unpacked tree must fit
    # beside what the running system and the program need.
    memory = 2 * int(args.image_megabytes) + 512
    return qemu_machine.start_machine(args.kernel, args.initrd, "rdinit=/sbin/init panic=-1", paths, memory,
                                      QEMU_LIMIT_SECONDS, options=["-accel", "tcg,tb-size=128", "-vga", "none"])


def replug(monitor, session, paths, number):
    """Unplugs adapter `number` and plugs in the next, with a client on its far end at once:
    QEMU's usb-serial stays off the bus while no one is connected to its chardev."""
    session.wait_for("awaiting unplug")
    monitor.command("device_del", id=f"ftdi{number}")
    monitor.await_deleted(f"ftdi{number}", STEP_LIMIT_SECONDS)
    session.wait_for("awaiting replug")
    path = paths[f"adapter{number + 1}"]
    monitor.plug("usb-serial", f"ftdi{number + 1}", path)
    return Adapter(path)


def run_session(args, paths, figures):
    started = time.time()
    machine = start_machine(args, paths)
    try:
        adapter = Adapter(paths["adapter"])
        monitor = Monitor(paths["qmp"])
        session = Session(paths["guest"], machine)
        session.wait_for("session ", BOOT_LIMIT_SECONDS)
        figures["boot to the active console session (s)"] = time.time() - started
        session.wait_for("acl after install ")
        session.wait_for("guest uploaded")
        adapters = [adapter, replug(monitor, session, paths, 1)]
        adapters.append(replug(monitor, session, paths, 2))
        session.wait_for("done")
        machine.wait(timeout=STEP_LIMIT_SECONDS)
        figures["whole run (s)"] = time.time() - started
        return session, adapter
    finally:
        stop_machine(machine)


def check(report, session, adapter, expected):
    state = session.value("session")
    report.check(all(part in state for part in ("Seat=seat0", "TTY=tty1", "Active=yes", "Remote=no")),
                 f"boot: {USER} is logged in on tty1 with the active local session on seat0", f"got {state!r}")
    before = session.value("before")
    report.check(session.value("acl before") == "none" and GROUP_TEXT.format(USER) in before
                 and OUTSIDE_TEXT not in before,
                 f"before the package: no ACL, and {USER}'s program is refused with the group text",
                 f"ACL {session.value('acl before')!r}, program said {before!r}")
    report.check(session.value("install status") == "0", "install: apt installs the package without a network",
                 f"status {session.value('install status')!r}")
    acl = session.value("acl after install")
    report.check(acl == SEAT_ACL, f"install: getfacl shows {SEAT_ACL} on the adapter that was already plugged in",
                 f"got {acl!r}")
    installed = session.value("installed")
    report.check("Serial port ttyUSB0 was opened" in installed,
                 f"install: the installed program, run by {USER} in the session, connects", f"got {installed!r}")
    pair = tuple(session.value("guest uploading").split("\t"))
    upload = expected.get(pair, b"")
    received = adapter.received()
    report.check(len(upload) == UPLOAD_LENGTH and upload in received,
                 f"install: the upload's {UPLOAD_LENGTH} bytes of {' / '.join(pair)} arrive at the adapter",
                 f"expected {len(upload)} bytes; the adapter got {len(received)}: {received[:40]!r}")
    outside = session.value("outside")
    report.check(OUTSIDE_TEXT in outside and GROUP_TEXT.format(OTHER) in outside,
                 f"outside the session: {OTHER} is refused with the \"outside the active session\" text",
                 f"got {outside!r}")
    trigger = session.value("trigger")
    report.check(trigger == "ttyUSB0", "install: the package makes udev apply the rule again to the USB-serial tty only",
                 f"ttys with a change event: {trigger!r}")
    acl = session.value("acl after replug")
    report.check(acl == SEAT_ACL, f"replug: the new node carries {SEAT_ACL} again", f"got {acl!r}")
    driver, acl = session.value("modem port driver"), session.value("acl on modem port")
    report.check(driver == "option1" and acl == "none",
                 f"modem: a port of the option driver gets no ACL for {USER}", f"driver {driver!r}, ACL {acl!r}")
    acl = session.value("acl back with ftdi_sio")
    report.check(acl == SEAT_ACL, f"modem: the same adapter back with ftdi_sio carries {SEAT_ACL}", f"got {acl!r}")
    report.check(session.value("remove status") == "0", "remove: apt removes the package",
                 f"status {session.value('remove status')!r}")
    acl = session.value("acl after remove")
    report.check(acl == "none", f"remove: the adapter left plugged in loses the ACL for {USER}", f"got {acl!r}")
    acl = session.value("acl after remove and replug")
    report.check(acl == "none", f"remove: a replugged adapter carries no ACL for {USER}", f"got {acl!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--kernel", "--kernel-version", "--initrd", "--release", "--image-megabytes", "--expected",
                   "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    paths = qemu_machine.fresh_paths(args.work, {
        "console": "console.log", "guest": "guest.log", "adapter": "adapter1.sock", "adapter2": "adapter2.sock",
        "adapter3": "adapter3.sock", "qmp": "qmp.sock"})
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    print(f"Kernel {args.kernel_version}, {args.release} with systemd as the initramfs ({args.image_megabytes} MB), "
          "usb-serial behind qemu-xhci")
    figures = {}
    report = Report()
    try:
        session, adapter = run_session(args, paths, figures)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        return report.broken_run(error, args.work, [paths["console"], paths["guest"]], 25)
    check(report, session, adapter, read_expected(args.expected))
    for name, value in figures.items():
        print(f"Figure: {name}: {value:.1f}")
    return report.summary()


if __name__ == "__main__":
    sys.exit(main())
