#!/usr/bin/env python3
"""kt1dump --serial on a pseudo-terminal reads with parity marking, so a real FF (doubled by
the line discipline) survives. (--tap is tried against kt1sim --tap-ptys in e2e_sim_tap_test.)"""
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


# The frames 01 A0 FF A0 and 13 A0 FF 10 20 E2 each carry a real FF.
m, s = pty.openpty()
# --seconds only bounds the run: it ends once both frames are decoded.
p = subprocess.Popen([KT1DUMP, "--serial", os.ttyname(s), "--seconds", "30", "--state", "--time",
                      "12:00:00.000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
# kt1dump has set the port up (it asks for parity marks) and reads it from then on.
deadline = time.monotonic() + 20
while not termios.tcgetattr(m)[0] & termios.PARMRK:
    if time.monotonic() > deadline or p.poll() is not None:
        fail("kt1dump never set the serial line up")
    time.sleep(0.01)
os.write(m, bytes.fromhex("01 A0 FF A0 13 A0 FF 10 20 E2"))
seen = b""
while b"13 A0 FF 10 20 E2" not in seen:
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
state = json.loads(lines[-1])
if not any("C: 01 A0 FF A0 " in l for l in lines) or not any("D: 13 A0 FF 10 20 E2" in l for l in lines):
    fail("a real FF did not survive the parity marking:\n" + "\n".join(lines))
if state["timing"]["line_errors"]["parity_or_framing"] != 0 or state["totals"]["skipped_bytes"]:
    fail("a doubled FF is neither a line error nor a skipped byte")
print("ok")
