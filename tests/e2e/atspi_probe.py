#!/usr/bin/python3
# What a screen reader sees of a running program, for the end-to-end runs. It talks AT-SPI on the
# accessibility bus that lib.sh starts (found through the session bus, as every client finds it)
# and never asks the program anything else.
#
#   atspi_probe.py listen LOG      registers for events as a screen reader does (focus, object,
#                                  window events and every key) and runs until it is ended; it
#                                  writes "ready" to LOG once registered, then a line for each
#                                  focus it is told of: "focus PID ROLE|NAME|STATES"
#   atspi_probe.py tree PID        the program's accessibility tree, one object a line, two spaces
#                                  of indent a level: "ROLE|NAME|STATES"
#   atspi_probe.py focused PID     the focused object, then each of its ancestors up to the
#                                  application, one a line: "ROLE|NAME|STATES"
#
# ROLE and STATES are AT-SPI's names ("push button", "radio button"; "expanded,focused"); STATES
# are sorted and joined by commas. Exit 1 when the program or a focused object is not found.

import signal
import sys

import pyatspi

# The states the checks look at; the others (enabled, sensitive, showing...) only add noise.
STATES = {
    "active", "checkable", "checked", "collapsed", "expandable", "expanded", "focusable", "focused",
    "modal", "pressed", "selectable", "selected", "has-popup", "is-default",
}


def describe(accessible):
    states = accessible.getState()
    names = sorted(n for n in (pyatspi.stateToString(s) for s in states.getStates()) if n in STATES)
    return "%s|%s|%s" % (accessible.getRoleName(), accessible.name, ",".join(names))


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    sys.exit(1)


def walk(accessible, depth, out):
    out.append("  " * depth + describe(accessible))
    for child in accessible:
        if child is not None:
            walk(child, depth + 1, out)


# Containers whose current item Qt reports as focused even while the container itself is not:
# their items count only while the container has the focus.
CONTAINERS = {pyatspi.ROLE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE}


def focused_in(accessible, in_focused_container=True):
    """The deepest focused object under `accessible`, walking only showing objects."""
    for child in accessible:
        if child is None:
            continue
        states = child.getState()
        if not states.contains(pyatspi.STATE_SHOWING) and child.getRole() != pyatspi.ROLE_FRAME:
            continue
        focused = states.contains(pyatspi.STATE_FOCUSED)
        container = child.getRole() in CONTAINERS
        found = focused_in(child, focused if container else in_focused_container)
        if found is not None:
            return found
        if focused and in_focused_container:
            return child
    return None


def listen(log_path):
    log = open(log_path, "a", buffering=1)

    def on_event(event):
        if event.type.startswith("object:state-changed:focused") and not event.detail1:
            return
        if not (event.type.startswith("focus") or event.type.startswith("object:state-changed:focused")):
            return
        try:
            log.write("focus %d %s\n" % (event.source.get_process_id(), describe(event.source)))
        except Exception:
            pass

    def on_key(event):
        return False  # never consumes a key: the program gets every one

    pyatspi.Registry.registerEventListener(
        on_event, "focus:", "object:state-changed", "object:children-changed", "object:property-change",
        "object:text-changed", "object:text-caret-moved", "object:selection-changed", "window:activate",
        "window:deactivate", "window:create", "window:destroy")
    pyatspi.Registry.registerKeystrokeListener(
        on_key, mask=pyatspi.allModifiers(), kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT))
    log.write("ready\n")
    signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
    pyatspi.Registry.start()


def main(argv):
    if len(argv) == 3 and argv[1] == "listen":
        listen(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "tree":
        out = []
        walk(application(int(argv[2])), 0, out)
        print("\n".join(out))
        return 0
    if len(argv) == 3 and argv[1] == "focused":
        app = application(int(argv[2]))
        focus = focused_in(app)
        if focus is None:
            return 1
        while focus is not None:
            print(describe(focus))
            if focus.getRole() == pyatspi.ROLE_APPLICATION:
                break
            focus = focus.parent
        return 0
    sys.stderr.write("usage: atspi_probe.py listen LOG | tree PID | focused PID\n")
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except BrokenPipeError:  # the reader took only the lines it wanted
        sys.exit(0)
