#!/usr/bin/python3
"""Reads the program's window through AT-SPI, as Orca and other screen readers do.

Run inside its own D-Bus session (dbus-run-session). Starts the accessibility bus, then the
program on a virtual X display, and checks what a screen reader is told: the window, the names
of the selectors and of the status field, that the status field is read-only, that the hidden
selector pairs stay hidden, and that pressing Download through its accessible action changes
the status and sends a text-changed event. Every wait is bounded, and every process it started
is ended on the way out.

Usage: check_atspi.py PROGRAM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WAIT_SECONDS = 20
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

    text = status.queryText()
    shown_text = wait_until(lambda: text.getText(0, -1) == "Upload failed" and "Upload failed",
                            "the status to read 'Upload failed'")
    check(shown_text == "Upload failed", "with no adapter, Download leads to 'Upload failed'")
    wait_until(lambda: "Upload failed" in events, "the text-changed event of 'Upload failed'")
    check("Upload failed" in events, f"the status change reached the reader as text: {events}")


def main():
    program = sys.argv[1]
    launcher = start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    window_process = None
    display_server = None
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

        display_server, display = start_display()
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                           DISPLAY=display)
        window_process = start([program], env=environment,
                               stdout=log, stderr=subprocess.STDOUT)

        desktop = pyatspi.Registry.getDesktop(0)

        def find_window():
            for application in filter(None, desktop):
                if application.name == APPLICATION_NAME:
                    return next((w for w in application if w is not None and w.name == WINDOW_NAME), None)
            return None

        window = wait_until(find_window, "the program's window on the accessibility bus")
        status = wait_until(lambda: next((n for n in descendants(window) if n.name == "Status"), None),
                            "the status field")
        check_window(pyatspi, window, status, events)
        pyatspi.Registry.deregisterEventListener(on_text_changed, "object:text-changed")
    except TimeoutError as error:
        failures.append(str(error))
        print("FAILED:", error)
    finally:
        end(window_process)
        end(display_server)
        end(launcher)
    if failures:
        log.seek(0)
        print("The program's output:\n" + log.read().decode(errors="replace"))
        print(f"{len(failures)} check(s) failed")
        return 1
    print("accessibility: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
