#!/usr/bin/python3
"""Answers kt1's "Server Address" entry through AT-SPI alone, as a screen reader user or a
deployment test would: Ethernet > Server Address, replace the text, press "OK". Then reads a
cell of the short-command table the same way. Exits 0 when all of it worked, else 1 with the
reason. Every wait is bounded by --seconds."""

import argparse
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def fail(reason):
    print("atspi: " + reason, file=sys.stderr)
    sys.exit(1)


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find(node, role, name, depth=0):
    """The first node of this role and name below node, depth first; tables are not entered
    (their cells are many and none is a control)."""
    if depth > 30:
        return None
    try:
        if node.get_role() == role and node.get_name() == name:
            return node
        if node.get_role() == Atspi.Role.TABLE:
            return None
        for child in children(node):
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    except GLib.Error:
        return None
    return None


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def press(node, what):
    """Runs the node's "Press" action. An action that opens a modal dialog answers only when
    the dialog closes, so a timeout here is expected and not an error."""
    with warnings.catch_warnings():
        # Newer releases rename the getter; this one is in all of them.
        warnings.simplefilter("ignore", DeprecationWarning)
        names = [node.get_action_name(i) for i in range(node.get_n_actions())]
    index = next((i for i, n in enumerate(names) if n.lower() == "press"), None)
    if index is None:
        fail(f"{what} has no Press action (actions: {names})")
    try:
        node.do_action(index)
    except GLib.Error:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True, help="process id of kt1")
    parser.add_argument("--address", required=True, help="the new server address")
    parser.add_argument("--seconds", type=float, default=40)
    args = parser.parse_args()
    deadline = time.monotonic() + args.seconds
    Atspi.set_timeout(2000, 10000)

    def wait_for(what, probe):
        while time.monotonic() < deadline:
            try:
                found = probe()
            except GLib.Error:
                found = None
            if found is not None and found is not False:
                return found
            time.sleep(0.1)
        fail("timed out waiting for " + (what() if callable(what) else what))

    desktop = Atspi.get_desktop(0)

    def kt1_app():
        for a in children(desktop):
            if a.get_process_id() == args.pid:
                return a
        return None

    def on_the_bus():
        return "kt1 on the accessibility bus (applications there: " + ", ".join(
            f"{a.get_name()} pid {a.get_process_id()}" for a in children(desktop)) + ")"

    app = wait_for(on_the_bus, kt1_app)

    item = wait_for("the Server Address menu item",
                    lambda: find(app, Atspi.Role.MENU_ITEM, "Server Address"))
    press(item, "Server Address")

    dialog = wait_for("the Address dialog",
                      lambda: next((w for w in children(app) if w.get_name() == "Address"
                                    and showing(w)), None))
    if dialog.get_role() != Atspi.Role.DIALOG:
        fail(f"the Address window is a {dialog.get_role_name()}, not a dialog")
    entry = wait_for("the address entry", lambda: find(dialog, Atspi.Role.TEXT, "Edit Address"))
    preset = entry.get_text(0, -1)
    if not preset:
        fail("the entry shows no preset address")
    if not entry.set_text_contents(args.address):
        fail("the entry refused the new text")
    typed = entry.get_text(0, -1)
    if typed != args.address:
        fail(f"the entry holds {typed!r} after the text was replaced")

    ok = find(dialog, Atspi.Role.PUSH_BUTTON, "OK")
    if ok is None or not showing(ok):
        fail("no OK push button showing in the dialog")
    press(ok, "OK")
    wait_for("the dialog to close", lambda: not showing(dialog) or None)

    # Automation reads a table cell as any other text.
    grid = wait_for("the short-command table", lambda: find(app, Atspi.Role.TABLE, "grid1"))
    if grid.get_n_rows() < 1 or grid.get_n_columns() != 9:
        fail(f"grid1 has {grid.get_n_rows()} rows and {grid.get_n_columns()} columns")
    first = grid.get_accessible_at(0, 8)
    header = grid.get_column_header(8)
    print(f"atspi: preset {preset!r} replaced by {typed!r}; grid1 row 1: "
          f"{header.get_name() if header else '?'} = {first.get_name()!r}")
    if first.get_name().strip() != "Rq Status":
        fail(f"grid1 row 1, name column reads {first.get_name()!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
