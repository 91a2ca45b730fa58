#!/usr/bin/env python3
"""kt1dump --serial on a pseudo-terminal reads with parity marking, so a real FF (doubled by
the line discipline) survives. (--tap is tried against kt1sim --tap-ptys in e2e_sim_tap_test.)"""
import json
import sys

from pty_dump import PtyDump

KT1DUMP = sys.argv[1]


def fail(message):
    print(message)
    sys.exit(1)


# The frames 01 A0 FF A0 and 13 A0 FF 10 20 E2 each carry a real FF.
dump = PtyDump(KT1DUMP, "--state", "--time", "12:00:00.000")
dump.write("01 A0 FF A0 13 A0 FF 10 20 E2")
status, out, err = dump.finish(lambda seen: b"13 A0 FF 10 20 E2" in seen)
if status != 0:
    fail(f"kt1dump failed: {err.decode()}")
lines = out.decode().splitlines()
state = json.loads(lines[-1])
if not any("C: 01 A0 FF A0 " in l for l in lines) or not any("D: 13 A0 FF 10 20 E2" in l for l in lines):
    fail("a real FF did not survive the parity marking:\n" + "\n".join(lines))
if state["timing"]["line_errors"]["parity_or_framing"] != 0 or state["totals"]["skipped_bytes"]:
    fail("a doubled FF is neither a line error nor a skipped byte")
print("ok")
