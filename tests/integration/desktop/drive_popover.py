#!/usr/bin/python3
"""Walks the running tray application from its first start to an ejected drive, as a person who
cannot use the mouse does: through a screen reader's actions on the accessibility bus ("atspi"),
or through key presses alone ("keyboard", sent with xdotool; the accessibility bus is only read,
to know where the focus is).

    drive_popover.py atspi|keyboard STRINGS_JSON DRIVE_LABEL HOLDER_NAME
    drive_popover.py press NAME      presses the one showing control of that accessible name

Prints each step; exits 0 once the drive's row is gone after its holder was quit (or the control
was pressed), 1 with the reason otherwise."""

import json
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 30.0


class Failure(Exception):
    pass


def step(text):
    print(f"step: {text}", flush=True)


def wait_for(what, probe, timeout=TIMEOUT):
    """probe() until it returns something true; its value, or Failure naming what never came."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # the tree changes under a walk: a node that left answers with an error
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.15)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name.lower() == "vornik":
            return app
    return None


def state(node, which):
    return node.getState().contains(which)


def walk(node, depth=0):
    """Every node under node that is showing; a hidden subtree is skipped as a screen reader does."""
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and state(child, pyatspi.STATE_SHOWING):
            yield from walk(child, depth + 1)


def roles(*names):
    return {getattr(pyatspi, "ROLE_" + n) for n in names}


PRESSABLE = roles("PUSH_BUTTON", "LINK", "TOGGLE_BUTTON", "CHECK_BOX")


def controls(app):
    return [n for n in walk(app) if n.getRole() in PRESSABLE]


def control(app, matches):
    """The one showing control whose name matches; None when none does."""
    found = [n for n in controls(app) if matches(n.name)]
    if len(found) > 1:
        raise Failure(f"several controls match: {[n.name for n in found]}")
    return found[0] if found else None


def named(text):
    return lambda name: name == text


def press(node):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "Press" not in names:
        raise Failure(f"'{node.name}' offers no Press action: {names}")
    actions.doAction(names.index("Press"))


def focused(app):
    for n in walk(app):
        if state(n, pyatspi.STATE_FOCUSED) and n.getRole() in PRESSABLE:
            return n
    return None


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def tab_to(app, node_matches, what, limit=25):
    """Tab until the focused control matches, as a keyboard user moves through a page."""
    for _ in range(limit):
        now = focused(app)
        if now is not None and node_matches(now.name):
            return now
        key("Tab")
        time.sleep(0.2)
    raise Failure(f"Tab never reached {what} (last focus: {focused(app).name if focused(app) else None})")


def activate(mode, app, matches, what):
    """Presses the control: its Press action, or Tab to it and Space."""
    wait_for(what, lambda: control(app, matches))
    if mode == "atspi":
        press(control(app, matches))
    else:
        tab_to(app, matches, what)
        key("space")
    step(f"pressed {what}")


def run(mode, strings, label, holder):
    step("waiting for the application on the accessibility bus")
    app = wait_for("the application on the accessibility bus", application)

    # The first start opens the popover on its own, at the consent page.
    activate(mode, app, named(strings["consent.agree"]), "Agree and Continue")
    wait_for("the welcome page", lambda: control(app, named(strings["welcome.start"])))
    if mode == "keyboard":
        key("Return")  # nothing focused on a fresh page: Return presses its default button
        step("pressed Return on the welcome page")
    else:
        activate(mode, app, named(strings["welcome.start"]), "Get Started")

    # Names tell a screen reader which drive and which application a button is for.
    eject = strings["action.eject"]
    activate(mode, app, lambda n: n.startswith(eject) and label in n, f"the eject button of {label}")

    quit_app = strings["action.quitApp"]
    activate(mode, app, lambda n: n.startswith(quit_app) and holder.lower() in n.lower(),
             f"the quit button of {holder}")

    # The holder quits, the drive comes free and is ejected by itself: its row goes.
    wait_for(f"{label} to be ejected", lambda: not any(n.name == label for n in walk(app)), timeout=60)
    step(f"{label} ejected")

    if mode == "keyboard":
        key("Escape")
        wait_for("the popover to close on Escape",
                 lambda: not any(state(w, pyatspi.STATE_SHOWING) for w in app))
        step("Escape closed the popover")


def press_named(name):
    app = wait_for("the application on the accessibility bus", application)
    press(wait_for(f"a control named '{name}'", lambda: control(app, named(name))))
    step(f"pressed {name}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "press":
        try:
            press_named(sys.argv[2])
        except Failure as e:
            print(f"failed: {e}", flush=True)
            return 1
        return 0
    if len(sys.argv) != 5 or sys.argv[1] not in ("atspi", "keyboard"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, strings_path, label, holder = sys.argv[1:]
    with open(strings_path, encoding="utf-8") as f:
        strings = json.load(f)
    try:
        run(mode, strings, label, holder)
    except Failure as e:
        print(f"failed: {e}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
