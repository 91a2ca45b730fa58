#!/usr/bin/env python3
"""A small scripted controller (and machine) on a pseudo-terminal breaks each of the
controller's rules once: kt1dump --serial counts each breach by its kind and marks it in the
trace, and counts nothing for the exchanges that keep the rules."""
import json
import os
import pty
import signal
import subprocess
import sys
import termios
import time

KT1DUMP = sys.argv[1]


def fail(message):
    print(message)
    sys.exit(1)


m, s = pty.openpty()
# --seconds only bounds the run: it ends once the last reply is decoded.
p = subprocess.Popen([KT1DUMP, "--serial", os.ttyname(s), "--seconds", "30", "--state"],
                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
# kt1dump has set the port up (it asks for parity marks) and reads it from then on.
deadline = time.monotonic() + 20
while not termios.tcgetattr(m)[0] & termios.PARMRK:
    if time.monotonic() > deadline or p.poll() is not None:
        fail("kt1dump never set the serial line up")
    time.sleep(0.01)


def script(*steps):
    """Writes each hex string, then waits the milliseconds that follow it."""
    for i in range(0, len(steps), 2):
        os.write(m, bytes.fromhex(steps[i]))
        time.sleep(steps[i + 1] / 1000)


script("20 01 21", 3, "10 01 11", 60)                      # by the rules
script("20 01", 15, "21", 3, "10 01 11", 60)               # a pause of 15 ms inside a command
script("61 0C 01 6E 20 01 21", 3, "10 01 11", 60)          # two commands back to back
script("20 01 21", 3, "11 12 04 27", 2, "20 00 20", 3, "10 01 11", 60)  # right after a Nak
script("20 01 21", 3, "11 12 01 24", 2, "20 00 20", 3, "10 01 11", 60)  # undefined: no pause due
seen = b""
while seen.count(b"10 01 11") < 5:
    line = p.stdout.readline()
    if not line:
        break
    seen += line
p.send_signal(signal.SIGTERM)
out, err = p.communicate(timeout=30)
out = seen + out
if p.returncode != 0:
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
