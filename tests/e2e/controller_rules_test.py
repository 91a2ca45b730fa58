#!/usr/bin/env python3
"""A small scripted controller (and machine) on a pseudo-terminal breaks each of the
controller's rules once: kt1dump --serial counts each breach by its kind and marks it in the
trace, and counts nothing for the exchanges that keep the rules."""
import json
import sys
import time

from pty_dump import PtyDump

KT1DUMP = sys.argv[1]


def fail(message):
    print(message)
    sys.exit(1)


dump = PtyDump(KT1DUMP, "--state")


def script(*steps):
    """Writes each hex string, then waits the milliseconds that follow it."""
    for i in range(0, len(steps), 2):
        dump.write(steps[i])
        time.sleep(steps[i + 1] / 1000)


script("20 01 21", 3, "10 01 11", 60)                      # by the rules
script("20 01", 15, "21", 3, "10 01 11", 60)               # a pause of 15 ms inside a command
script("61 0C 01 6E 20 01 21", 3, "10 01 11", 60)          # two commands back to back
script("20 01 21", 3, "11 12 04 27", 2, "20 00 20", 3, "10 01 11", 60)  # right after a Nak
script("20 01 21", 3, "11 12 01 24", 2, "20 00 20", 3, "10 01 11", 60)  # undefined: no pause due
status, out, err = dump.finish(lambda seen: seen.count(b"10 01 11") >= 5)
if status != 0:
    fail(f"kt1dump failed: {err.decode()}")
lines = out.decode().splitlines()
timing = json.loads(lines[-1])["timing"]
want = {"byte_gaps": 1, "overruns": 1, "nak_pauses": 1}
if timing.get("controller_rules") != want or timing.get("link") != "serial":
    fail(f"controller rules {timing.get('controller_rules')} on {timing.get('link')}, "
         f"expected {want} on serial:\n" + "\n".join(lines))
for mark in ("ms inside a command  C: 20 01 21", "ms after one still unanswered  C: 20 01 21",
             "ms after a Nak  C: 20 00 20"):
    if sum(mark in line for line in lines[:-1]) != 1:
        fail(f"not marked once: {mark}\n" + "\n".join(lines))
print("ok")
