#!/usr/bin/python3
# A screen reader's view of the strip, through AT-SPI (pyatspi), as the end-to-end tests read it.
# Run with Debian's own Python (/usr/bin/python3), on the session bus and the accessibility bus of
# the test's own. Prints one line per thing seen, and "ready" once it listens, so that the test
# acts only then.
#
#   screen_reader.py PID tree          the strip's window and its controls, left to right:
#                                      "window ROLE|NAME" then "ROLE|NAME|DESCRIPTION|VALUE|ACTIONS"
#   screen_reader.py PID press NAME    presses the button of that name through its action, and
#                                      prints "value-changed VALUE" once the bar announces its value
#   screen_reader.py PID watch         prints "description TEXT" and "value VALUE" once the bar
#                                      announces another description (the output muted or not)
#   screen_reader.py PID focus         asks for the bar's focus, as a reader does; prints "focused"
import sys

import pyatspi
from gi.repository import GLib

TIMEOUT_MS = 20000


def say(line):
    print(line, flush=True)


def strip_window(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            for i in range(app.childCount):
                return app.getChildAtIndex(i)
    return None


def controls(window):
    return [window.getChildAtIndex(i) for i in range(window.childCount)]


def value_of(accessible):
    try:
        return "%g" % accessible.queryValue().currentValue
    except NotImplementedError:
        return "-"


def actions_of(accessible):
    try:
        action = accessible.queryAction()
        return ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        return "-"


def the_bar(window):
    return next(c for c in controls(window) if c.getRole() == pyatspi.ROLE_SLIDER)


def wait_for(event_type, is_it, then):
    def heard(event):
        if is_it(event):
            then(event)
            pyatspi.Registry.stop()

    def gave_up():
        say("timeout")
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(heard, event_type)
    GLib.timeout_add(TIMEOUT_MS, gave_up)
    return heard


def main():
    pid, command = int(sys.argv[1]), sys.argv[2]
    window = strip_window(pid)
    if window is None:
        say("no strip")
        return 1
    if command == "tree":
        say("window %s|%s" % (window.getRoleName(), window.name))
        for c in controls(window):
            say("|".join([c.getRoleName(), c.name, c.description, value_of(c), actions_of(c)]))
        return 0
    bar = the_bar(window)
    if command == "press":
        name = sys.argv[3]
        button = next(c for c in controls(window) if c.name == name)
        wait_for("object:property-change:accessible-value", lambda e: e.source == bar,
                 lambda e: say("value-changed %s" % value_of(bar)))
        say("ready")
        action = button.queryAction()
        action.doAction(next(i for i in range(action.nActions) if action.getName(i) == "Press"))
        pyatspi.Registry.start()
    elif command == "watch":
        wait_for("object:property-change:accessible-description", lambda e: e.source == bar,
                 lambda e: (say("description %s" % bar.description), say("value %s" % value_of(bar))))
        GLib.idle_add(lambda: say("ready"))
        pyatspi.Registry.start()
    elif command == "focus":
        say("focused" if bar.queryComponent().grabFocus() else "refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
