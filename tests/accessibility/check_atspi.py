#!/usr/bin/python3
"""Reads the program's window through AT-SPI, as Orca and other screen readers do.

Run inside its own D-Bus session (dbus-run-session). Starts the accessibility bus, then the
program on a display of its own, and checks what a screen reader is told: the window, the names
of the selectors and of the status field, that the status field is read-only, that the hidden
selector pairs stay hidden, and that pressing Download through its accessible action changes
the status and sends a text-changed event. Every wait is bounded, and every process it started
is ended on the way out.

The display is a virtual X display (Xvfb), or with --wayland a headless Wayland compositor
(weston, rendering in software) that the program joins as a native Wayland client; there the
compositor must also show the window mapped, and --screenshot FILE saves what it shows.

With --adapter BYTES (as root), the program runs in a mount namespace of its own whose
/sys/class/tty and /dev hold one adapter, ttyUSB0, that is a pseudo-terminal; pressing Download
must not fail, and the adapter must then have received the bytes of the file BYTES, byte for
byte: the line feed the program opens a port with, then the upload of the pair shown first.

Usage: check_atspi.py [--wayland [--screenshot FILE]] [--adapter BYTES] PROGRAM
"""
import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WAIT_SECONDS = 20
# The exit status of a run that could not be made here, as CTest's SKIP_RETURN_CODE takes it.
SKIPPED = 77
APPLICATION_NAME = "varnok-loader"
WINDOW_NAME = "VARNOK Loader"

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def wait_until(ready, what):
    """Turns the main loop, so that AT-SPI events arrive, until ready() gives a value."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        value = ready()
        if value:
            return value
        time.sleep(0.05)
    raise TimeoutError(f"gave up after {WAIT_SECONDS} s waiting for {what}")


def accessibility_bus_is_up():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def start(command, **kwargs):
    # Each in a process group of its own, so that ending it also ends what it started
    # (the launcher's bus daemon and registry).
    return subprocess.Popen(command, start_new_session=True, **kwargs)


def start_display():
    """Starts a virtual X display on a free number; returns its process and its DISPLAY.

    Xvfb itself, not xvfb-run: xvfb-run leaves its folder in /tmp when it is ended by a signal,
    while Xvfb removes its socket and lock on SIGTERM and needs no authority file.
    """
    read_end, write_end = os.pipe()
    server = start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"], pass_fds=(write_end,),
                   stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reported:
        number = reported.readline().strip()
    if not number:
        end(server)
        raise TimeoutError("the virtual X display did not start")
    return server, ":" + number


class XDisplay:
    """A virtual X display (Xvfb), for the program as an X client."""

    def __init__(self):
        self.process, self.display = start_display()

    def wait_until_up(self):
        """Xvfb has reported its number by the time it is made."""

    def program_environment(self):
        return dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=self.display)

    def said(self):
        return ""

    def end(self):
        end(self.process)


def weston_options():
    """The headless backend with the software renderer, in the words of the weston at hand.

    Debian 12's weston 10 names its backends by module file and has a switch per renderer;
    weston 14 (Debian 13) names both by word. Its own help says which it is.
    """
    usage = subprocess.run(["weston", "--help"], capture_output=True, text=True, timeout=WAIT_SECONDS)
    words = usage.stdout + usage.stderr
    backend = "headless-backend.so" if "headless-backend.so" in words else "headless"
    renderer = "--renderer=pixman" if "--renderer" in words else "--use-pixman"
    return [f"--backend={backend}", renderer]


class Compositor:
    """A headless weston in a runtime folder of its own, as a Wayland session has one.

    Started with its debug protocol, through which weston-debug reads its scene graph and
    weston-screenshooter takes a picture; a desktop session would not offer either.
    """

    SOCKET = "wayland-varnok"

    def __init__(self):
        self.runtime = tempfile.TemporaryDirectory(prefix="varnok-wayland-")
        self.log = tempfile.TemporaryFile()
        self.environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime.name, WAYLAND_DISPLAY=self.SOCKET)
        self.environment.pop("DISPLAY", None)
        self.process = start(["weston", *weston_options(), "--socket=" + self.SOCKET, "--no-config",
                              "--debug", "--idle-time=0", "--width=1024", "--height=768"],
                             env=self.environment, stdout=self.log, stderr=subprocess.STDOUT)

    def wait_until_up(self):
        socket = os.path.join(self.runtime.name, self.SOCKET)
        wait_until(lambda: os.path.exists(socket) or self.process.poll() is not None, "the compositor's socket")
        if self.process.poll() is not None:
            raise TimeoutError("the compositor ended at start:\n" + self.said())

    def program_environment(self):
        return dict(self.environment, QT_QPA_PLATFORM="wayland")

    def mapped_views(self, pid):
        """The top-level windows of process `pid` in the scene graph that show on an output.

        A view is in the graph once its surface is mapped; the renderer copies a client's
        buffer and lets it go, so "buffer not available" is no sign of an unmapped one.
        """
        dump = subprocess.run(["weston-debug", "scene-graph"], env=self.environment, capture_output=True,
                              text=True, timeout=WAIT_SECONDS).stdout
        views = dump.split("\tView ")[1:]
        return [view.splitlines()[0] for view in views
                if f"PID {pid}," in view and "xdg_toplevel" in view and "outputs: 0" in view]

    def screenshot(self, path):
        """Saves what the compositor shows as `path` (PNG)."""
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["weston-screenshooter"], env=self.environment, cwd=folder, timeout=WAIT_SECONDS,
                           check=True, capture_output=True)
            shot = glob.glob(os.path.join(folder, "*.png"))
            if not shot:
                raise subprocess.SubprocessError("weston-screenshooter wrote no picture")
            shutil.move(shot[0], path)

    def said(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def end(self):
        end(self.process)
        self.runtime.cleanup()


class FakeAdapter:
    """An adapter the program finds as ttyUSB0: a pseudo-terminal behind a tty class and a /dev
    of a folder's own, mounted over the system's in the program's mount namespace only.

    The registry finds a serial device by its class entry and opens the node that /dev names
    for it; the port checks that the node's device numbers are the entry's, which the
    pseudo-terminal's slave has.
    """

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="varnok-adapter-")
        # The slave stays open here too: with no slave open, a read of the master fails (EIO).
        self.master, self.slave = os.openpty()
        slave_path = os.ttyname(self.slave)
        numbers = os.stat(slave_path).st_rdev
        root = self.folder.name
        entry = os.path.join(root, "class", "ttyUSB0")
        hardware = os.path.join(root, "devices", "ttyUSB0")
        os.makedirs(entry)
        os.makedirs(hardware)
        os.symlink(hardware, os.path.join(entry, "device"))
        major, minor = os.major(numbers), os.minor(numbers)
        with open(os.path.join(entry, "dev"), "w", encoding="ascii") as dev:
            dev.write(f"{major}:{minor}\n")
        with open(os.path.join(entry, "uevent"), "w", encoding="ascii") as uevent:
            uevent.write(f"MAJOR={major}\nMINOR={minor}\nDEVNAME=ttyUSB0\n")
        os.makedirs(os.path.join(root, "dev", "pts"))
        open(os.path.join(root, "dev", "null"), "w", encoding="ascii").close()
        os.symlink(slave_path, os.path.join(root, "dev", "ttyUSB0"))
        self.received = bytearray()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.received.extend(chunk)

    def wrap(self, command):
        """`command`, run where the adapter is the only one and /dev/null is still the system's.

        The mounts must not reach the system's own namespace: everything is made private first
        where / is a mount point; where it is none (a chroot, a testbed unpacked in a folder),
        the mounts go ahead only if none of the mounts there passes mounts on (shared).
        """
        root = self.folder.name
        script = ('{ mount --make-rprivate / 2>/dev/null || ! grep -q " shared:" /proc/self/mountinfo; } && '
                  f'mount --bind "{root}/class" /sys/class/tty && '
                  f'mount --rbind /dev/pts "{root}/dev/pts" && '
                  f'mount --bind /dev/null "{root}/dev/null" && '
                  f'mount --rbind "{root}/dev" /dev && exec "$@"')
        return ["unshare", "--mount", "--propagation", "unchanged", "--", "sh", "-c", script, "sh", *command]

    def end(self):
        os.close(self.master)
        os.close(self.slave)
        self.folder.cleanup()


def end(process):
    if process is None or process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def descendants(node):
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield child
            yield from descendants(child)


def check_window(pyatspi, window, status, events):
    check(window.getRole() == pyatspi.ROLE_FRAME, "the top level is a frame: " + window.getRoleName())
    check(window.name == WINDOW_NAME, f"the window is named '{WINDOW_NAME}': '{window.name}'")

    def showing(node):
        return node.getState().contains(pyatspi.STATE_SHOWING)

    nodes = list(descendants(window))
    combos = [n for n in nodes if n.getRole() == pyatspi.ROLE_COMBO_BOX]
    shown = [n.name for n in combos if showing(n)]
    check(shown == ["Adapter", "Strobe type", "Camera type"],
          f"the shown selectors are named by their labels: {shown}")
    hidden = [n for n in combos if not showing(n)]
    check(len(hidden) == 2 and not any(n.getState().contains(pyatspi.STATE_VISIBLE) for n in hidden),
          f"the two hidden selectors stay hidden: {len(hidden)} not showing")
    hidden_labels = [n.name for n in nodes if n.getRole() == pyatspi.ROLE_LABEL and "Pair" in n.name]
    check(not any(showing(n) for n in nodes if n.name in hidden_labels),
          f"the hidden labels stay hidden: {hidden_labels}")
    for combo in combos:
        if combo.name in ("Strobe type", "Camera type"):
            labels = [relation.getTarget(0).name for relation in combo.getRelationSet()
                      if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY]
            check(labels == [combo.name + ":"], f"'{combo.name}' is labelled by its label: {labels}")

    # Qt also calls every line edit "editable"; a reader goes by "read only".
    check(status.getState().contains(pyatspi.STATE_READ_ONLY), "the status field is read-only")

    download = next(n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Download")
    action = download.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Press" in names, f"Download offers the action Press: {names}")
    action.doAction(names.index("Press"))
    return status.queryText()


def check_failed_upload(text, events):
    shown_text = wait_until(lambda: text.getText(0, -1) == "Upload failed" and "Upload failed",
                            "the status to read 'Upload failed'")
    check(shown_text == "Upload failed", "with no adapter, Download leads to 'Upload failed'")
    wait_until(lambda: "Upload failed" in events, "the text-changed event of 'Upload failed'")
    check("Upload failed" in events, f"the status change reached the reader as text: {events}")


def check_upload(adapter, expected, text):
    try:
        wait_until(lambda: len(adapter.received) >= len(expected), f"the {len(expected)} bytes of the upload")
    except TimeoutError:
        print(f"the adapter received {len(adapter.received)} bytes: {bytes(adapter.received).hex()}")
        raise
    # Anything more would come late: a moment for it to show.
    time.sleep(0.5)
    received = bytes(adapter.received)
    difference = next((f", the first difference at byte {i}" for i, (a, b) in enumerate(zip(received, expected))
                       if a != b), "")
    check(received == expected, f"the adapter received the upload byte for byte: {len(received)} bytes of "
                                f"{len(expected)}{difference}")
    check(text.getText(0, -1) != "Upload failed", f"the status does not say it failed: '{text.getText(0, -1)}'")


def parse_arguments():
    parser = argparse.ArgumentParser(description="Reads the program's window as a screen reader does.")
    parser.add_argument("--wayland", action="store_true",
                        help="run the program as a Wayland client of a headless weston, not on Xvfb")
    parser.add_argument("--screenshot", metavar="FILE", help="with --wayland: save what weston shows as FILE")
    parser.add_argument("--adapter", metavar="BYTES", type=argparse.FileType("rb"),
                        help="give the program a fake adapter, which must receive BYTES")
    parser.add_argument("program")
    arguments = parser.parse_args()
    if arguments.screenshot and not arguments.wayland:
        parser.error("--screenshot needs --wayland")
    if arguments.adapter and os.geteuid() != 0:
        print("skipped: the fake adapter's mounts need root")
        sys.exit(SKIPPED)
    return arguments


def check_mapped(compositor, pid):
    views = wait_until(lambda: compositor.mapped_views(pid), "the compositor to show the window mapped")
    check(len(views) == 1, f"the compositor shows one top-level window of the program: {views}")


def main():
    arguments = parse_arguments()
    launcher = start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    window_process = None
    display = None
    adapter = None
    log = tempfile.TemporaryFile()
    try:
        wait_until(accessibility_bus_is_up, "the accessibility bus")
        import pyatspi  # connects to the accessibility bus, so only once it is there

        events = []

        def on_text_changed(event):
            if event.source is not None and event.source.name == "Status" and event.type.endswith("insert"):
                events.append(str(event.any_data))

        # Listening before the program starts, so that its bridge knows from the first moment
        # that someone wants the text changes.
        pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")

        display = Compositor() if arguments.wayland else XDisplay()
        display.wait_until_up()
        environment = dict(display.program_environment(), QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        command = [arguments.program]
        if arguments.adapter:
            adapter = FakeAdapter()
            command = adapter.wrap(command)
        window_process = start(command, env=environment, stdout=log, stderr=subprocess.STDOUT)

        desktop = pyatspi.Registry.getDesktop(0)

        def find_window():
            for application in filter(None, desktop):
                if application.name == APPLICATION_NAME:
                    return next((w for w in application if w is not None and w.name == WINDOW_NAME), None)
            return None

        window = wait_until(find_window, "the program's window on the accessibility bus")
        if arguments.wayland:
            check_mapped(display, window_process.pid)
        status = wait_until(lambda: next((n for n in descendants(window) if n.name == "Status"), None),
                            "the status field")
        text = check_window(pyatspi, window, status, events)
        if adapter:
            check_upload(adapter, arguments.adapter.read(), text)
        else:
            check_failed_upload(text, events)
        pyatspi.Registry.deregisterEventListener(on_text_changed, "object:text-changed")
        if arguments.screenshot:
            display.screenshot(arguments.screenshot)
            print("saved what the compositor shows as " + arguments.screenshot)
    # A tool that is missing (OSError) or failed counts as a failed check, with the logs below.
    except (TimeoutError, subprocess.SubprocessError, OSError) as error:
        failures.append(str(error))
        print("FAILED:", error)
    finally:
        end(window_process)
        if display is not None:
            display.end()
        if adapter is not None:
            adapter.end()
        end(launcher)
    if failures:
        log.seek(0)
        print("The program's output:\n" + log.read().decode(errors="replace"))
        if display is not None and display.said():
            print("The compositor's log:\n" + display.said())
        print(f"{len(failures)} check(s) failed")
        return 1
    print("accessibility: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
