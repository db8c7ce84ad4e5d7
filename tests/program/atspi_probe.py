#!/usr/bin/python3
"""Reads and works the ZORNIVEX window as a screen reader does, over the AT-SPI bus of the session.

  atspi_probe.py tree             the window's accessible tree, one object a line
  atspi_probe.py press NAME       the press action of the object named NAME
  atspi_probe.py values NAME      focuses and presses NAME, then prints the values it announces
                                  until it is back at 0 after a send, one a line
"""
import sys

import pyatspi
from gi.repository import GLib

APPLICATION = "ZORNIVEX"
# Below the 30 s that the tests give a command, so that what was seen is printed.
TIMEOUT_S = 25


def application():
    # The program registers with the bus while its window opens: look again until it is there.
    for _ in range(TIMEOUT_S * 10):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APPLICATION and app.childCount > 0:
                return app
        GLib.usleep(100_000)
    sys.exit(f"no application named {APPLICATION} on the accessibility bus")


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(accessible, depth, out):
    line = f'{"  " * depth}{accessible.getRoleName()} "{accessible.name}"'
    if accessible.description:
        line += f' ({accessible.description})'
    if named := actions(accessible):
        line += " [" + ", ".join(named) + "]"
    out.append(line)
    for child in accessible:
        describe(child, depth + 1, out)


def find(accessible, name):
    if accessible.name == name:
        return accessible
    for child in accessible:
        if found := find(child, name):
            return found
    return None


def press(name):
    target = find(application(), name)
    if target is None:
        sys.exit(f'nothing named "{name}"')
    action = target.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        sys.exit(f'"{name}" has no press action, only {names}')
    action.doAction(names.index("Press"))
    return target


def values(name):
    seen = []
    over = False
    target = find(application(), name)
    if target is None:
        sys.exit(f'nothing named "{name}"')
    pressed = False

    def changed(event):
        nonlocal over
        # The value is read when its event is handled, which may be after later changes: events
        # still queued once the send is seen over would read that same end again.
        if not pressed or event.source != target or over:
            return
        seen.append(round(event.source.queryValue().currentValue))
        print(seen[-1], flush=True)
        if seen[-1] == 0 and any(v > 0 for v in seen):
            over = True
            pyatspi.Registry.stop()

    # The program learns of a new listener a moment after it registers. Once it tells of a focus
    # change, which is listened for after the values, it tells of the values too.
    def focused(event):
        nonlocal pressed
        if pressed or event.source != target or not event.detail1:
            return
        pressed = True
        press(name)

    def give_up():
        print("no end of the send seen", flush=True)
        pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-value")
    pyatspi.Registry.registerEventListener(focused, "object:state-changed:focused")
    GLib.idle_add(lambda: target.queryComponent().grabFocus() and False)
    GLib.timeout_add_seconds(TIMEOUT_S, give_up)
    pyatspi.Registry.start()


def main(argv):
    if argv[1:] == ["tree"]:
        out = []
        describe(application(), 0, out)
        print("\n".join(out))
    elif len(argv) == 3 and argv[1] == "press":
        press(argv[2])
        print("pressed")
    elif len(argv) == 3 and argv[1] == "values":
        values(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
