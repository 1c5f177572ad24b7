"""What the tiers that boot Debian's kernel under QEMU share (tests/vm/hardware_check.py,
tests/vm/session_check.py): the machine with QEMU's emulated FTDI adapter behind qemu-xhci, its
monitor (QMP), the adapter's far end, the guest's ports, and the PASS/FAIL report.
"""

import json
import os
import signal
import socket
import subprocess
import threading
import time

STEP_LIMIT_SECONDS = 60

# The emulated machine of each processor: QEMU's program and board, the kernel's console, and
# how the guest's further ports reach the host. The PC has 8250 ports enough (ttyS1, ttyS2, ...);
# the virt board has a single PL011, the console, so they are virtio consoles (hvc0, hvc1, ...).
# The Arm processor is a Cortex-A57 (Armv8.0, Debian's baseline): TCG's "max" adds pointer
# authentication, which makes the hardware test's run half as long again.
MACHINES = {
    "amd64": {"qemu": "qemu-system-x86_64", "board": ["-machine", "pc", "-cpu", "max"],
              "console": "ttyS0", "ports": "serial"},
    "arm64": {"qemu": "qemu-system-aarch64", "board": ["-machine", "virt", "-cpu", "cortex-a57"],
              "console": "ttyAMA0", "ports": "virtio"},
}


def port_options(kind, ports):
    """QEMU's options that give the guest one port for each file of `ports`, in order."""
    if kind == "serial":
        return [option for path in ports for option in ("-serial", f"file:{path}")]
    options = ["-device", "virtio-serial-pci,id=ports"]
    for index, path in enumerate(ports):
        options += ["-chardev", f"file,id=port{index},path={path}",
                    "-device", f"virtconsole,chardev=port{index},bus=ports.0"]
    return options


def fresh_paths(work, files):
    """The paths of `files` (name: file name) in the folder `work`, none left from a run before."""
    os.makedirs(work, exist_ok=True)
    paths = {name: os.path.join(work, file) for name, file in files.items()}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    return paths


def start_machine(kernel, initrd, append, paths, memory, limit, options=(), arch="amd64", ports=None):
    """QEMU under `timeout`, in a process group of its own for stop_machine. The kernel's console
    goes to paths["console"] and the guest's ports to the files `ports` (paths["guest"] alone
    unless given); the adapter `ftdi1` waits behind the socket paths["adapter"] and the monitor
    behind paths["qmp"]."""
    machine = MACHINES[arch]
    command = [
        "timeout", "--kill-after=5", str(limit),
        machine["qemu"], *machine["board"], "-smp", "1", "-m", str(memory),
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", kernel, "-initrd", initrd, "-append", f"console={machine['console']} {append}",
        "-serial", f"file:{paths['console']}",
        *port_options(machine["ports"], ports or [paths["guest"]]),
        "-device", "qemu-xhci,id=xhci",
        "-chardev", f"socket,id=ftdi1,path={paths['adapter']},server=on,wait=off",
        "-device", "usb-serial,id=ftdi1,chardev=ftdi1,bus=xhci.0",
        "-qmp", f"unix:{paths['qmp']},server=on,wait=off",
        *options,
    ]
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)


def stop_machine(machine):
    if machine.poll() is None:
        os.killpg(machine.pid, signal.SIGTERM)
        try:
            machine.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(machine.pid, signal.SIGKILL)
            machine.wait()


def connect(path):
    deadline = time.time() + 10
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.time() > deadline:
                raise
            time.sleep(0.05)


class Adapter:
    """The device's end of the emulated adapter: everything received, with host receive times."""

    def __init__(self, path):
        self.chunks = []
        self.sock = connect(path)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data = self.sock.recv(4096)
            except OSError:
                return
            if not data:
                return
            self.chunks.append((time.time(), data))

    def received(self):
        return b"".join(data for _, data in self.chunks)

    def arrival_times(self):
        """The host receive time of every byte, in order."""
        times = []
        for stamp, data in self.chunks:
            times.extend([stamp] * len(data))
        return times

    def send(self, data):
        self.sock.sendall(data)


class Monitor:
    """QEMU's machine protocol: one command at a time; the events that come between are kept,
    so that a device's removal can be awaited."""

    def __init__(self, path):
        self.events = []
        self.sock = connect(path)
        self.file = self.sock.makefile("rwb")
        self._answer()
        self.command("qmp_capabilities")

    def _answer(self):
        while True:
            message = json.loads(self.file.readline())
            if "event" not in message:
                return message
            self.events.append(message)

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        answer = self._answer()
        if "error" in answer:
            raise RuntimeError(f"{name}: {answer['error']}")
        return answer

    def plug(self, driver, name, path):
        """Plugs in a USB device `name` behind a new socket at `path`, whose far end connects."""
        self.command("chardev-add", id=name, backend={"type": "socket", "data": {
            "addr": {"type": "unix", "data": {"path": path}}, "server": True, "wait": False}})
        self.command("device_add", driver=driver, id=name, chardev=name, bus="xhci.0")

    def await_deleted(self, device, limit):
        deadline = time.time() + limit
        while not any(e["event"] == "DEVICE_DELETED" and e.get("data", {}).get("device") == device
                      for e in self.events):
            if time.time() > deadline:
                raise RuntimeError(f"QEMU never deleted {device}")
            # Any command reads the events that came before its answer.
            self.command("query-status")
            time.sleep(0.05)


class GuestLog:
    """A port of the guest, as QEMU writes it to a file."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            with open(self.path, "rb") as file:
                return file.read().decode("utf-8", "replace").replace("\r", "").splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, prefix, machine):
        index = self.wait_after(prefix, machine, -1)
        return self.lines()[index][len(prefix):]

    def wait_after(self, prefix, machine, after):
        """The index of the first line after line `after` that starts with `prefix` (one or a tuple)."""
        deadline = time.time() + STEP_LIMIT_SECONDS
        while time.time() < deadline and machine.poll() is None:
            lines = self.lines()
            found = next((i for i in range(after + 1, len(lines)) if lines[i].startswith(prefix)), None)
            if found is not None:
                return found
            time.sleep(0.02)
        raise RuntimeError(f"the guest never said '{prefix}'")

    def value(self, prefix):
        return next((line[len(prefix):] for line in self.lines() if line.startswith(prefix)), None)


def show_tail(path, count=15):
    print(f"--- the last lines of {path}")
    for line in GuestLog(path).lines()[-count:]:
        print(f"    {line}")


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, text, detail=""):
        print(f"{'PASS' if ok else 'FAIL'} {text}" + (f" ({detail})" if detail and not ok else ""))
        if ok:
            self.passed += 1
        else:
            self.failed += 1

    def summary(self):
        """Prints the count and returns the exit status."""
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0

    def broken_run(self, error, work, logs, count):
        """Reports a run that never got to its end, with the last lines of its `logs`."""
        self.check(False, "the session ran to its end", f"{error}; see {work}")
        for path in logs:
            show_tail(path, count)
        return self.summary()


def read_expected(path):
    """The uploads the guest program makes, by strobe and camera (hardware-guest --expected-uploads)."""
    uploads = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            strobe, camera, hex_bytes = line.rstrip("\n").split("\t")
            uploads[(strobe, camera)] = bytes.fromhex(hex_bytes)
    return uploads
