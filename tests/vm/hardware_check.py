#!/usr/bin/env python3
"""Runs the program in QEMU against an emulated FTDI adapter and model chips; checks it from outside.

The host holds the device's end of the adapter (a unix socket), QEMU's monitor (QMP) and the
trace of what the kernel driver programmed into the chip. The guest says what it does on a port
of its own ("hw: ..." lines among the program's console lines); the host answers,
unplugs and replugs when the guest says it is waiting. After the FTDI adapter, the same boot
meets one model chip after another (tests/vm/hardware_chips.py). Prints one PASS or FAIL line per
check, then "N passed, M failed", and exits non-zero on any failure.

Linux raises DTR and RTS on every open of a tty, for about 2.5 ms before the program can
lower them; no user-space call prevents that. So the check is that they are off before the
first byte, not that they were never on.
"""

import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import time

import hardware_chips
import qemu_machine
from qemu_machine import STEP_LIMIT_SECONDS, Adapter, GuestLog, Monitor, Report, read_expected, stop_machine

QEMU_LIMIT_SECONDS = 240
REPLY = b"VARNOK ready: setup stored"
REMOVED_STATUS = "The adapter was removed: plug it in again, then start the program again"
UPLOAD_LENGTH = 327
DESCRIPTOR_LENGTH = 24
# The drivers of the adapters' USB interfaces, as the package's udev rule names them.
UDEV_FAMILIES = ("ftdi_sio", "cp210x", "ch341", "pl2303")


def run_session(args, paths, figures):
    """Plays the host's part; returns the first adapter, the replugged one and the timings."""
    started = time.time()
    machine = qemu_machine.start_machine(
        args.kernel, args.initrd, "rdinit=/init", paths, memory=1024, limit=QEMU_LIMIT_SECONDS,
        arch=args.arch, ports=[paths["guest"], paths["udev"]],
        options=["-accel", "tcg", "-msg", "timestamp=on", "-trace", "enable=usb_serial_*", "-D", paths["trace"]])
    try:
        adapter = Adapter(paths["adapter"])
        monitor = Monitor(paths["qmp"])
        log = GuestLog(paths["guest"])
        log.wait_for("hw: opened ", machine)
        figures["adapter opened after start (s)"] = time.time() - started
        log.wait_for("hw: awaiting reply", machine)
        adapter.send(REPLY)
        log.wait_for("hw: awaiting unplug", machine)
        monitor.command("device_del", id="ftdi1")
        log.wait_for("hw: awaiting replug", machine)
        replugged_at = time.time()
        monitor.plug("usb-serial", "ftdi2", paths["replugged"])
        replugged = Adapter(paths["replugged"])
        log.wait_for("hw: awaiting ftdi removal", machine)
        monitor.command("device_del", id="ftdi2")
        figures["FTDI part (s)"] = time.time() - started
        stages, _ = hardware_chips.run_stages(args, monitor, log, machine,
                                              log.lines().index("hw: awaiting ftdi removal"))
        log.wait_for("hw: done", machine)
        machine.wait(timeout=STEP_LIMIT_SECONDS)
        figures["whole run (s)"] = time.time() - started
        return adapter, replugged, replugged_at, stages
    finally:
        stop_machine(machine)


# --- what the chip saw ---------------------------------------------------------------------

TRACE_LINE = re.compile(r"^\d+@(\d+\.\d+):(usb_serial_\w+) (.*)$")


def read_trace(path):
    events = []
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            match = TRACE_LINE.match(line.strip())
            if match:
                events.append((float(match.group(1)), match.group(2), match.group(3)))
    return events


def chip_state(events, until):
    """Baud rate, divisor, data format and modem lines as the trace left them before `until`."""
    state = {"baud": None, "divisor": None, "data": None, "dtr": None, "rts": None,
             "dtr_rts_high_since": None, "dtr_rts_high_ms": 0.0}
    for stamp, name, text in events:
        if stamp >= until:
            break
        if name == "usb_serial_set_baud":
            state["baud"] = int(re.search(r"baud rate (\d+)", text).group(1))
        elif name == "usb_serial_set_data":
            state["data"] = re.search(r"parity (.), data bits (\d+), stop bits (\d+)", text).groups()
        elif name == "usb_serial_handle_control":
            request, value = (int(v, 16) for v in re.search(r"control 0x(\w+), value 0x(\w+)", text).groups())
            if request == 0x4003:
                state["divisor"] = value
            if request == 0x4001:
                apply_modem_control(state, stamp, value)
    return state


def apply_modem_control(state, stamp, value):
    if value & 0x100:
        state["dtr"] = bool(value & 0x1)
    if value & 0x200:
        state["rts"] = bool(value & 0x2)
    high = state["dtr"] or state["rts"]
    if high and state["dtr_rts_high_since"] is None:
        state["dtr_rts_high_since"] = stamp
    if not high and state["dtr_rts_high_since"] is not None:
        state["dtr_rts_high_ms"] += (stamp - state["dtr_rts_high_since"]) * 1000
        state["dtr_rts_high_since"] = None


# --- the checks ----------------------------------------------------------------------------

def ftdi_part(lines):
    """The guest's lines about the FTDI adapter, before the model chips come."""
    end = "hw: awaiting ftdi removal"
    return lines[:lines.index(end)] if end in lines else lines


# The machine's own ports, by processor: what the check says of them, the ports discovery must
# offer with their driver beside the adapter without opening them, and the ones it must leave out.
# The PC's two 8250 ports are found through PnP, whose driver is "serial". The virt board's
# PL011 is the kernel's console; the 8250 driver built into Debian's arm64 kernel makes four
# ports of its own without hardware; Linux 6.1 names their drivers uart-pl011 and serial8250,
# 6.12 the serial core's "port". The virtio consoles hvc0 and hvc1 that the guest speaks
# through are virtual ttys.
DISTRACTORS = {
    "amd64": ("the 8250 ports ttyS0 and ttyS1", ["/dev/ttyS0", "/dev/ttyS1"], []),
    "arm64": ("the PL011 port ttyAMA0 and the 8250 driver's ttyS0 to ttyS3 (not the virtio consoles)",
              ["/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"],
              ["/dev/hvc0", "/dev/hvc1"]),
}


def check_discovery(report, log, arch):
    candidates = dict(item.rsplit("=", 1) for item in (log.value("hw: candidates ") or "").split())
    opened = log.value("hw: opened ") or ""
    named, offered, left_out = DISTRACTORS[arch]
    wrong = ([path for path in offered if candidates.get(path, "-") == "-"]
             + [path for path in left_out if path in candidates])
    drivers = ", ".join(f"{os.path.basename(path)}={driver}" for path, driver in candidates.items())
    report.check(candidates.get("/dev/ttyUSB0") == "ftdi_sio" and not wrong
                 and opened == "/dev/ttyUSB0 driver ftdi_sio",
                 f"discovery finds ttyUSB0 among {named} and opens it ({drivers})",
                 f"opened {opened!r}; offered wrongly or not at all: {wrong}")


def check_chip(report, log, events, first_byte_at, figures):
    state = chip_state(events, first_byte_at)
    report.check(state["baud"] == 42105 and state["divisor"] == 0x8047,
                 "chip before the first byte: 42105 bit/s, divisor 0x8047",
                 f"baud {state['baud']}, divisor {state['divisor']}")
    report.check(state["data"] == ("E", "8", "1"), "chip before the first byte: 8 data bits, even parity, 1 stop bit",
                 f"parity, data, stop {state['data']}")
    report.check(state["dtr"] is False and state["rts"] is False, "chip before the first byte: DTR and RTS off",
                 f"DTR {state['dtr']}, RTS {state['rts']}")
    figures["DTR/RTS high on open (ms)"] = state["dtr_rts_high_ms"]
    speed = log.value("hw: speed read back ")
    report.check(speed == "42105 42105", "guest: TCGETS2 reads back 42105 bit/s", f"read {speed}")


def check_line(report, log, adapter, expected, figures):
    """The bytes at the host end, in order: line feed, the uploads, the initialise; no more."""
    data = adapter.received()
    times = adapter.arrival_times()
    report.check(data[:1] == b"\n", "host end: a line feed after the open", f"starts {data[:8]!r}")
    position = 1
    command_pauses, descriptor_pauses = [], []
    prefix = "hw: uploading "
    pairs = [tuple(line[len(prefix):].split("\t")) for line in ftdi_part(log.lines()) if line.startswith(prefix)]
    for pair in pairs:
        upload = expected.get(pair, b"")
        got = data[position:position + UPLOAD_LENGTH]
        report.check(len(upload) == UPLOAD_LENGTH and got == upload,
                     f"host end: upload of {pair[0]} / {pair[1]}, {UPLOAD_LENGTH} bytes exactly",
                     f"{len(got)} bytes, first difference at {hardware_chips.first_difference(got, upload)}")
        if len(got) == UPLOAD_LENGTH:
            command_pauses.append(gap(times, position + 1))
            descriptor_pauses.append(gap(times, position + 2 + DESCRIPTOR_LENGTH))
        position += UPLOAD_LENGTH
    report.check(len(pairs) == len(expected) == 8, "host end: all 8 strobe and camera pairs uploaded",
                 f"{len(pairs)} uploaded of {len(expected)}")
    report.check(data[position:position + 2] == b"1\n", "host end: the initialise's \"1\\n\"",
                 f"got {data[position:position + 2]!r}")
    rest = data[position + 2:]
    report.check(not rest, "host end: nothing else", f"{len(rest)} more bytes: {rest[:16]!r}")
    figures["silence after \"2\\n\" (ms)"] = spread(command_pauses)
    figures["silence after the descriptor's line feed (ms)"] = spread(descriptor_pauses)


def gap(times, last_before):
    return (times[last_before + 1] - times[last_before]) * 1000


def spread(values):
    if not values:
        return "none"
    each = " ".join(f"{value:.2f}" for value in values)
    return f"min {min(values):.2f}, median {statistics.median(values):.2f}, max {max(values):.2f} (each: {each})"


def check_reply(report, log):
    status = log.value("hw: status ")
    report.check(status == REPLY.decode(), "a reply through the adapter reaches the status field", f"status {status!r}")


def removal_lines_in_order(lines):
    """Where the error, removed and closed console lines come in `lines`, None for a missing one."""
    wanted = ["encountered error", "was removed from the system", "was closed"]
    return [next((i for i, line in enumerate(lines) if line.startswith("Serial port") and word in line), None)
            for word in wanted]


def check_unplug(report, log, events, replugged, replugged_at):
    lines = ftdi_part(log.lines())
    start = lines.index("hw: awaiting unplug") if "hw: awaiting unplug" in lines else len(lines)
    after = lines[start:]
    found = removal_lines_in_order(after)
    report.check(None not in found and found == sorted(found), "unplug: error, removed and closed lines in that order",
                 f"line positions {found}")
    status = log.value("hw: status after unplug ")
    report.check(status == REMOVED_STATUS, f"unplug: the status field reads \"{REMOVED_STATUS}\"", f"got {status!r}")
    status = log.value("hw: status after download ")
    report.check(status == "Upload failed", "a download after the unplug shows \"Upload failed\"", f"got {status!r}")
    new_console = [line for line in after if "device found" in line or "was opened" in line]
    programmed = [name for stamp, name, _ in events if stamp >= replugged_at and name == "usb_serial_set_baud"]
    state = log.value("hw: after replug ")
    report.check(state == "port held no, search running no" and not new_console and not programmed
                 and not replugged.received(),
                 "replug: the new adapter is left alone (no search, no open, no byte)",
                 f"{state}; console {new_console}; baud settings {len(programmed)}; "
                 f"bytes {len(replugged.received())}")


def boot_figure(console_path, figures):
    """The guest's uptime when the kernel made /dev/ttyUSB0, from the kernel's log."""
    with open(console_path, encoding="utf-8", errors="replace") as file:
        match = re.search(r"\[\s*([\d.]+)\] .*now attached to ttyUSB0", file.read())
    if match:
        figures["guest uptime when ttyUSB0 appeared (s)"] = float(match.group(1))


def chip_steps(events, until):
    """The settings the chip got from the open (the driver's reset request) to `until`."""
    steps, opened_at = [], None
    for stamp, name, text in events:
        if stamp >= until:
            break
        if opened_at is None and "got control 0x4000," in text:
            opened_at = stamp
        if opened_at is None:
            continue
        control = re.search(r"got control 0x4001, value 0x(\w+)", text)
        at = f" at {(stamp - opened_at) * 1000:.1f} ms"
        if control:
            value = int(control.group(1), 16)
            steps.append(f"DTR {on(value & 0x1)} RTS {on(value & 0x2)}{at}")
        elif name == "usb_serial_set_baud":
            steps.append(text.split("baud rate ")[1] + " bit/s" + at)
        elif name == "usb_serial_set_data":
            steps.append("parity/data/stop " + "/".join(chip_state([(stamp, name, text)], until)["data"]) + at)
    return steps


def print_figures(figures, events, first_byte_at):
    state = chip_state(events, first_byte_at)
    print("Chip from the open to the first byte: " + "; ".join(chip_steps(events, first_byte_at)))
    print(f"Chip at the first byte: {state['baud']} bit/s (divisor {state['divisor'] and hex(state['divisor'])}), "
          f"parity/data/stop {state['data'] and '/'.join(state['data'])}, DTR {on(state['dtr'])}, RTS {on(state['rts'])}")
    for name, value in figures.items():
        print(f"Figure: {name}: {value if isinstance(value, str) else f'{value:.2f}'}")


def udev_events(path):
    """The ttys' events as "udevadm monitor --property" printed them: one dictionary each."""
    with open(path, encoding="utf-8", errors="replace") as file:
        blocks = file.read().replace("\r", "").split("\n\n")
    return [dict(line.split("=", 1) for line in block.splitlines() if "=" in line) for block in blocks]


def check_udev_rule(report, path):
    """The package's rule tags the tty of every family's adapter, as udev applied it to the real
    device path the kernel made."""
    events = [event for event in udev_events(path) if event.get("ACTION") == "add"]
    for driver in UDEV_FAMILIES:
        tags = [event.get("TAGS", "") for event in events if event.get("INTERFACE_DRIVER") == driver]
        report.check(bool(tags) and all(":uaccess:" in tag for tag in tags),
                     f"udev rule: the tty of each {driver} adapter is tagged uaccess", f"tags {tags!r}")


def on(flag):
    return "on" if flag else "off"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--kernel", "--kernel-version", "--initrd", "--expected", "--work", "--chip-model", "--chips"):
        parser.add_argument(option, required=True)
    parser.add_argument("--wrong", default="", help="the chip whose model gives its one wrong answer")
    parser.add_argument("--arch", default="amd64", choices=sorted(qemu_machine.MACHINES))
    args = parser.parse_args()
    args.reply = REPLY
    paths = qemu_machine.fresh_paths(args.work, {
        "console": "console.log", "guest": "guest.log", "trace": "trace.log", "udev": "udev.log",
        "adapter": "adapter.sock", "replugged": "replugged.sock", "qmp": "qmp.sock"})
    # A timeout or Ctrl-C ends the session through its clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    version = [qemu_machine.MACHINES[args.arch]["qemu"], "--version"]
    qemu = subprocess.run(version, capture_output=True, text=True, check=False)
    print(f"Kernel {args.kernel_version}, drivers ftdi_sio, cp210x, ch341, pl2303 (usbserial), on "
          f"{qemu.stdout.splitlines()[0]}: usb-serial and usb-redir behind qemu-xhci; chips {args.chips}"
          + (f"; {args.wrong} answers wrong" if args.wrong else ""))
    if not os.access(args.chip_model, os.X_OK):
        print(f"FAIL the chip models are built ({args.chip_model} is missing: install libusbredirparser-dev "
              "and build again)")
        print("0 passed, 1 failed")
        return 1
    figures = {}
    report = Report()
    log = GuestLog(paths["guest"])
    try:
        adapter, replugged, replugged_at, stages = run_session(args, paths, figures)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        return report.broken_run(error, args.work, [paths["console"], paths["guest"]], 15)
    events = read_trace(paths["trace"])
    first_byte_at = adapter.chunks[0][0] if adapter.chunks else float("inf")
    check_discovery(report, log, args.arch)
    check_chip(report, log, events, first_byte_at, figures)
    check_line(report, log, adapter, read_expected(args.expected), figures)
    check_reply(report, log)
    check_unplug(report, log, events, replugged, replugged_at)
    figures.update(hardware_chips.check_stages(report, stages, read_expected(args.expected), REPLY,
                                               REMOVED_STATUS, removal_lines_in_order))
    check_udev_rule(report, paths["udev"])
    boot_figure(paths["console"], figures)
    print_figures(figures, events, first_byte_at)
    return report.summary()


if __name__ == "__main__":
    sys.exit(main())
