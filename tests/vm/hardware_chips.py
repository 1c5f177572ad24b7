"""The model chips of the hardware test: each plugged into the running machine through QEMU's
usb-redir device, met by the kernel's own driver and by a fresh window, then pulled out.

A model (tests/hardware/models/) reports on its standard output the settings the driver gave
the chip and every byte it sent on the modelled wire, stamped with the host's clock; see
ChipModelMain.cpp.
"""

import os
import subprocess
import threading
import time

NOMINAL_RATE = 42105
RATE_TOLERANCE = 0.02
REFUSAL_STATUS = "Connection failed: the adapter runs at 51200 bit/s, not 42105 bit/s"
# The window may be busy writing when the chip goes; past this it has stopped answering.
ANSWER_LIMIT_MS = 5000
# What a working chip sends: the line feed after the open, the upload and the initialise.
WORKING_BYTES = 1 + 327 + 2
# Pulled out in the middle of the record: the line feed after the open, "2\n", the descriptor
# and its line feed, then half of the record.
UNPLUG_AFTER_BYTES = 1 + 2 + 25 + 150
DESCRIPTOR_START = 3
RECORD_START = 28


class ChipModel:
    """One model process, plugged in as usb-redir device `chip<index>`."""

    def __init__(self, monitor, executable, chip, index, work, extra):
        name = f"chip{index}"
        self.log_path = os.path.join(work, f"{name}-{chip}.log")
        socket_path = os.path.join(work, f"{name}.sock")
        if os.path.exists(socket_path):
            os.remove(socket_path)
        monitor.plug("usb-redir", name, socket_path)
        self.process = subprocess.Popen([executable, chip, socket_path, *extra], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.split())

    def wait_for_wire(self, count, limit=10):
        """Waits until `count` bytes have left the chip, as the device has them all before it
        answers; a chip that gets fewer is caught by the checks."""
        deadline = time.time() + limit
        while len(self.wire()) < count and time.time() < deadline:
            time.sleep(0.01)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.thread.join(timeout=5)
        with open(self.log_path, "w", encoding="utf-8") as file:
            file.writelines(" ".join(fields) + "\n" for fields in self.lines)

    def wire(self):
        """(start, end, byte) of every byte sent, in seconds of host time."""
        return [(float(fields[2]), float(fields[3]), int(fields[4], 16))
                for fields in self.lines if fields[1] == "wire"]

    def settings_before(self, moment):
        settings = {}
        for fields in self.lines:
            if float(fields[0]) >= moment:
                break
            if fields[1] == "settings":
                settings = dict(item.split("=", 1) for item in fields[2:])
        return settings

    def stalled(self):
        """The vendor and class requests the model refused; standard ones (a full-speed device's
        missing qualifier) are the protocol's."""
        return [" ".join(fields[2:]) for fields in self.lines
                if fields[1] == "stalled" and int(fields[2], 16) & 0x60]


class Stage:
    """One chip's turn: the guest's lines from its "chip" line to its "chip done" line."""

    def __init__(self, chip, role, model, lines):
        self.chip = chip
        self.role = role
        self.model = model
        self.lines = lines

    def value(self, prefix):
        return next((line[len(prefix):] for line in self.lines if line.startswith(prefix)), None)


def run_stages(args, monitor, log, machine, cursor):
    """Plugs in each chip when the guest asks for it and plays the device's part."""
    stages = []
    for index, item in enumerate(args.chips.split()):
        chip, role = item.split(":")
        start = log.wait_after("hw: chip ", machine, cursor)
        extra = (["--wrong"] if chip == args.wrong else []) + \
            (["--unplug-after", str(UNPLUG_AFTER_BYTES)] if role == "unplugged" else [])
        model = ChipModel(monitor, args.chip_model, chip, index, args.work, extra)
        try:
            cursor = serve(args, log, machine, model, start)
        finally:
            model.stop()
        stages.append(Stage(chip, role, model, log.lines()[start:cursor + 1]))
    return stages, cursor


def serve(args, log, machine, model, cursor):
    """Answers what the guest waits for, whatever the chip turned out to do, until its turn
    ends; returns the index of its "chip done" line. A chip that goes by itself is asked for
    nothing."""
    while True:
        cursor = log.wait_after(("hw: awaiting reply", "hw: awaiting unplug", "hw: chip done"), machine, cursor)
        line = log.lines()[cursor]
        if line == "hw: awaiting reply":
            model.wait_for_wire(WORKING_BYTES)
            model.send("reply " + args.reply.hex())
        elif line == "hw: awaiting unplug":
            model.send("unplug")
        else:
            return cursor


# --- the checks ----------------------------------------------------------------------------

def check_stages(report, stages, expected, reply, removal_status, removal_lines_in_order):
    figures = {}
    for stage in stages:
        check_answers(report, stage)
        if stage.role == "refused":
            check_refused(report, stage)
        elif stage.role == "works":
            check_working(report, stage, expected, reply, figures)
        else:
            check_unplugged(report, stage, removal_status, removal_lines_in_order)
    return figures


def check_answers(report, stage):
    stalled = stage.model.stalled()
    report.check(not stalled, f"{stage.chip}: the model answers every request of its driver",
                 f"refused (type request value index): {stalled}")


def check_refused(report, stage):
    status = stage.value("hw: open failed, status ")
    report.check(status == REFUSAL_STATUS, f"{stage.chip}: the status field reads \"{REFUSAL_STATUS}\"",
                 f"got {status!r}")
    wire = stage.model.wire()
    report.check(not wire, f"{stage.chip}: no byte reaches the chip after the open", f"{len(wire)} bytes")
    status = stage.value("hw: status after download ")
    report.check(status == "Upload failed", f"{stage.chip}: a later Download shows \"Upload failed\"",
                 f"got {status!r}")


def check_working(report, stage, expected, reply, figures):
    chip, wire = stage.chip, stage.model.wire()
    first_byte_at = wire[0][0] if wire else float("inf")
    settings = stage.model.settings_before(first_byte_at)
    rate = float(settings.get("rate", "0"))
    report.check(abs(rate - NOMINAL_RATE) <= NOMINAL_RATE * RATE_TOLERANCE,
                 f"{chip}: chip before the first byte within 2 % of 42105 bit/s ({rate:.0f})", f"{settings}")
    framing = (settings.get("data"), settings.get("parity"), settings.get("stop"))
    report.check(framing == ("8", "E", "1"), f"{chip}: chip before the first byte at 8E1", f"{framing}")
    lines = (settings.get("dtr"), settings.get("rts"))
    report.check(lines == ("off", "off"), f"{chip}: chip before the first byte: DTR and RTS off",
                 f"DTR, RTS {lines}")
    pair = tuple((stage.value("hw: uploading ") or "\t").split("\t"))
    wanted = b"\n" + expected.get(pair, b"") + b"1\n"
    sent = bytes(byte for _, _, byte in wire)
    report.check(sent == wanted and len(wanted) == WORKING_BYTES,
                 f"{chip}: on the wire one line feed, the 327 bytes of the upload, then \"1\\n\"",
                 f"{len(sent)} bytes, first difference at {first_difference(sent, wanted)}")
    status = stage.value("hw: status ")
    report.check(status == reply.decode(), f"{chip}: a reply through the chip reaches the status field",
                 f"status {status!r}")
    # The model stamps the wire with the host's clock, which TCG's slowness cannot touch: a
    # slow guest can only hand the chip its next bytes later and so stretch a silence, never
    # shorten it. So the bounds hold on any machine and are asserted, not only printed.
    if len(wire) > RECORD_START:
        before_descriptor = silence_us(wire, DESCRIPTOR_START)
        before_record = silence_us(wire, RECORD_START)
        figures[f"{chip} silences before the descriptor and the record (us)"] = \
            f"{before_descriptor:.0f}, {before_record:.0f} at {rate:.0f} bit/s"
        report.check(before_descriptor >= 9000 and before_record >= 8700,
                     f"{chip}: on the wire at least 9000 us of silence before the descriptor and "
                     "8700 us before the record",
                     f"{before_descriptor:.0f} us, {before_record:.0f} us")
    else:
        report.check(False, f"{chip}: the silences on the wire", f"only {len(wire)} bytes")


def check_unplugged(report, stage, removal_status, removal_lines_in_order):
    chip = f"{stage.chip} unplugged in the record"
    answered = stage.value("hw: download returned after ")
    milliseconds = int(answered.split()[0]) if answered else None
    report.check(milliseconds is not None and milliseconds <= ANSWER_LIMIT_MS,
                 f"{chip}: the window answers again within 5 s ({answered})", f"got {answered!r}")
    found = removal_lines_in_order(stage.lines)
    report.check(None not in found and found == sorted(found),
                 f"{chip}: the console shows the error, removed and closed lines in that order",
                 f"line positions {found}")
    status = stage.value("hw: status after unplug ")
    report.check(status == removal_status, f"{chip}: the status field reads the removal text", f"got {status!r}")
    status = stage.value("hw: status after download ")
    report.check(status == "Upload failed", f"{chip}: a later Download shows \"Upload failed\"", f"got {status!r}")
    sent = len(stage.model.wire())
    report.check(stage.value("hw: chip done") is not None and not stage.value("hw: gave up")
                 and sent < UNPLUG_AFTER_BYTES + 64,
                 f"{chip}: nothing hangs, the chip went after {sent} of the {1 + 327} bytes",
                 f"lines {stage.lines[-3:]}")


def silence_us(wire, first_after):
    return (wire[first_after][0] - wire[first_after - 1][1]) * 1e6


def first_difference(got, wanted):
    return next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))
