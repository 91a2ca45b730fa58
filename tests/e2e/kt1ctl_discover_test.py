#!/usr/bin/env python3
"""kt1ctl discover against kt1sim's machine port: the sheet tells every machine apart, and on
the ideal machine nothing moves the tape unless motion is allowed.

usage: kt1ctl_discover_test.py KT1CTL KT1SIM KT1DUMP sheets|still

Each kt1ctl run gets a simulator of its own on a pseudo-terminal; every process is bounded in
time and ended by its id.
"""

import json
import os
import subprocess
import sys
import tempfile

# The same arguments as kt1ctl_test.py, whose simulator on a pseudo-terminal this uses.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kt1ctl_test import KT1CTL, KT1DUMP, Simulator  # noqa: E402

# Machine, the dialect its sheet must give, and a request its sheet must show answered.
SHEETS = [
    ("ideal", "sony", "61 20 0F 90"),
    ("vtr", "sony", "61 20 0F 90"),
    ("server", "sony", "61 20 0F 90"),
    ("odetics", "odetics", "A0 14 B4"),
    ("amp", "amp", "A0 15 B5"),
    ("vdcp", "vdcp", "02 03 30 05 01 CA"),
]


def discover(folder, machine, *options, record=None):
    sim = Simulator(folder, machine, record=record)
    try:
        run = subprocess.run([KT1CTL, "--serial", sim.port, "discover", "--json", *options],
                             capture_output=True, text=True, timeout=120)
    finally:
        sim.stop()
    assert run.returncode == 0, (machine, run.stderr)
    return json.loads(run.stdout)


def sheets(folder):
    seen = {}
    failures = []
    for machine, dialect, request in SHEETS:
        sheet = discover(folder, machine)
        if sheet["dialect"] != dialect:
            failures.append("%s: dialect %s, expected %s" % (machine, sheet["dialect"], dialect))
        if sheet["nearest"] != machine:
            failures.append("%s: nearest %s (%s)" % (machine, sheet["nearest"],
                                                     sheet["nearest_why"]))
        rows = {r["request"]: r for r in sheet["rows"]}
        if not rows.get(request, {}).get("supported"):
            failures.append("%s: %s not answered: %s" % (machine, request, rows.get(request)))
        # What tells the machines apart: dialect, type and what each answered.
        key = (sheet["dialect"], sheet["type"],
               tuple(r["request"] for r in sheet["rows"] if r["supported"]))
        if key in seen:
            failures.append("%s gives the same sheet as %s" % (machine, seen[key]))
        seen[key] = machine
    assert not failures, "\n".join(failures)


def commands_on(record):
    frames = subprocess.run([KT1DUMP, "--json", record], capture_output=True, text=True,
                            timeout=30).stdout.splitlines()
    return [json.loads(f)["frame"] for f in frames if '"frame": "C: ' in f]


def still(folder):
    record = os.path.join(folder, "discover.bin")
    discover(folder, "ideal", record=record)
    commands = commands_on(record)
    assert len(commands) > 20, commands
    # Commands of groups 2 and 4 move the tape or preset it.
    moving = [c for c in commands if c[3] in "24"]
    assert not moving, moving
    # With motion allowed every transport command goes out, each followed by a stop.
    record = os.path.join(folder, "motion.bin")
    discover(folder, "ideal", "--allow-motion", record=record)
    transport = [c for c in commands_on(record) if c[3] == "2"]
    assert "C: 20 01 21 " in transport and "C: 20 02 22 " not in transport, transport
    after_play = transport[transport.index("C: 20 01 21 ") + 1]
    assert after_play == "C: 20 00 20 ", transport


def main():
    with tempfile.TemporaryDirectory() as folder:
        {"sheets": sheets, "still": still}[sys.argv[4]](folder)


if __name__ == "__main__":
    main()
