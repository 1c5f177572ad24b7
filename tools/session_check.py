#!/usr/bin/env python3
"""Boots the Debian system of the session test and checks what the package gives each user.

The host holds the far end of QEMU's emulated FTDI adapter, and QEMU's monitor (QMP) to unplug
and replug it. tests/session/driver.sh, root's part inside, says what it sees in "session: ..."
lines on the second serial port and waits for the host after "awaiting unplug" and "awaiting
replug". Prints one PASS or FAIL line per check, then "N passed, M failed", and exits non-zero
on any failure.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

from hardware_check import Adapter, GuestLog, Monitor, Report, connect, read_expected, show_tail, stop_machine

QEMU_LIMIT_SECONDS = 480
STEP_LIMIT_SECONDS = 120
PREFIX = "session: "
USER = "seatuser"
OTHER = "otheruser"
SEAT_ACL = f"user:{USER}:rw-"
GROUP_TEXT = "{} is not in the dialout group that ttyUSB0 belongs to"
OUTSIDE_TEXT = "the program runs outside the active session at the computer"
UPLOAD_LENGTH = 327


class EventMonitor(Monitor):
    """QMP that keeps the events, so that a device's removal can be awaited."""

    def __init__(self, path):
        self.events = []
        super().__init__(path)

    def _answer(self):
        while True:
            message = json.loads(self.file.readline())
            if "event" not in message:
                return message
            self.events.append(message)

    def await_deleted(self, device):
        deadline = time.time() + STEP_LIMIT_SECONDS
        while not any(e["event"] == "DEVICE_DELETED" and e.get("data", {}).get("device") == device
                      for e in self.events):
            if time.time() > deadline:
                raise RuntimeError(f"QEMU never deleted {device}")
            # Any command reads the events that came before its answer.
            self.command("query-status")
            time.sleep(0.05)


class Session:
    """The guest's lines, in order, each awaited once."""

    def __init__(self, path, machine):
        self.log = GuestLog(path)
        self.machine = machine
        self.seen = 0

    def lines(self):
        return [line[len(PREFIX):] for line in self.log.lines() if line.startswith(PREFIX)]

    def wait_for(self, text):
        deadline = time.time() + STEP_LIMIT_SECONDS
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
    command = [
        "timeout", "--kill-after=5", str(QEMU_LIMIT_SECONDS),
        "qemu-system-x86_64", "-machine", "pc", "-accel", "tcg,tb-size=128", "-cpu", "max", "-smp", "1",
        "-m", str(memory), "-nodefaults", "-vga", "none", "-display", "none", "-no-reboot",
        "-kernel", args.kernel, "-initrd", args.initrd,
        "-append", "console=ttyS0 rdinit=/sbin/init panic=-1",
        "-serial", f"file:{paths['console']}", "-serial", f"file:{paths['guest']}",
        "-device", "qemu-xhci,id=xhci",
        "-chardev", f"socket,id=c1,path={paths['adapter1']},server=on,wait=off",
        "-device", "usb-serial,id=ftdi1,chardev=c1,bus=xhci.0",
        "-qmp", f"unix:{paths['qmp']},server=on,wait=off",
    ]
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)


def replug(monitor, session, paths, number):
    """Unplugs adapter `number` and plugs in the next, with a client on its far end at once:
    QEMU's usb-serial stays off the bus while no one is connected to its chardev."""
    session.wait_for("awaiting unplug")
    monitor.command("device_del", id=f"ftdi{number}")
    monitor.await_deleted(f"ftdi{number}")
    session.wait_for("awaiting replug")
    chardev, path = f"c{number + 1}", paths[f"adapter{number + 1}"]
    monitor.command("chardev-add", id=chardev, backend={"type": "socket", "data": {
        "addr": {"type": "unix", "data": {"path": path}}, "server": True, "wait": False}})
    adapter = Adapter(path)
    monitor.command("device_add", driver="usb-serial", id=f"ftdi{number + 1}", chardev=chardev, bus="xhci.0")
    return adapter


def run_session(args, paths, figures):
    started = time.time()
    machine = start_machine(args, paths)
    try:
        adapter = Adapter(paths["adapter1"])
        monitor = EventMonitor(paths["qmp"])
        session = Session(paths["guest"], machine)
        session.wait_for("session ")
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
    acl = session.value("acl after replug")
    report.check(acl == SEAT_ACL, f"replug: the new node carries {SEAT_ACL} again", f"got {acl!r}")
    report.check(session.value("remove status") == "0", "remove: apt removes the package",
                 f"status {session.value('remove status')!r}")
    acl = session.value("acl after remove and replug")
    report.check(acl == "none", f"remove: a replugged adapter carries no ACL for {USER}", f"got {acl!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--kernel", "--kernel-version", "--initrd", "--image-megabytes", "--expected", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    paths = {name: os.path.join(args.work, name + suffix) for name, suffix in (
        ("console", ".log"), ("guest", ".log"), ("adapter1", ".sock"), ("adapter2", ".sock"),
        ("adapter3", ".sock"), ("qmp", ".sock"))}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    print(f"Kernel {args.kernel_version}, Debian 12 with systemd as the initramfs ({args.image_megabytes} MB), "
          "usb-serial behind qemu-xhci")
    figures = {}
    report = Report()
    try:
        session, adapter = run_session(args, paths, figures)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        report.check(False, "the session ran to its end", f"{error}; see {args.work}")
        show_tail(paths["console"], 25)
        show_tail(paths["guest"], 25)
        print(f"{report.passed} passed, {report.failed} failed")
        return 1
    check(report, session, adapter, read_expected(args.expected))
    for name, value in figures.items():
        print(f"Figure: {name}: {value:.1f}")
    print(f"{report.passed} passed, {report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
