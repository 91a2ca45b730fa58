#!/usr/bin/env python3
"""kt1dump on pseudo-terminals: --tap merges two receivers' frames and times the replies;
--serial reads with parity marking, so a real FF (doubled by the line discipline) survives."""
import json
import os
import pty
import subprocess
import sys
import time

KT1DUMP = sys.argv[1]


def start(args):
    p = subprocess.Popen([KT1DUMP, *args, "--seconds", "2.5", "--state", "--time", "12:00:00.000"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)  # the ports are open and polled
    return p


def finish(p):
    out, err = p.communicate(timeout=10)
    if p.returncode != 0:
        sys.exit(f"kt1dump failed: {err.decode()}")
    lines = out.decode().splitlines()
    return lines[:-1], json.loads(lines[-1])


def fail(message):
    print(message)
    sys.exit(1)


# A tap: the controller's requests on one pseudo-terminal, the machine's replies 12 ms later
# on the other, the reply's first bytes written before the request's last (overlap).
m1, s1 = pty.openpty()
m2, s2 = pty.openpty()
p = start(["--tap", f"{os.ttyname(s1)},{os.ttyname(s2)}"])
expected = []
for i in range(5):
    request = bytes.fromhex("61 0C 01 6E")
    reply = bytes([0x74, 0x04, i, 0, 0, 1, (0x74 + 0x04 + i + 1) & 0xFF])
    os.write(m1, request)
    time.sleep(0.012)
    os.write(m2, reply[:3])
    time.sleep(0.002)
    os.write(m2, reply[3:])
    expected += ["C: 61 0C 01 6E ", "D: " + " ".join(f"{b:02X}" for b in reply) + " "]
    time.sleep(0.1)
lines, state = finish(p)
frames = [l[10:].split("   ")[0] + " " for l in lines if l[10:12] in ("C:", "D:")]
frames = [f.rstrip() + " " for f in frames]
if frames != expected:
    fail(f"tap frames differ:\n{frames}\n{expected}")
t = state["timing"]
if t["replies"] != 5 or t["late"] != 5 or t["kinds"][0]["late"] != 5:
    fail(f"every reply should count as late: {t}")
if sum("late reply" in l for l in lines) != 5:
    fail("each late reply should have its trace line")
if state["no_reply"][1] != "0":
    fail(f"merged frames lost a reply: {state['no_reply']}")

# A serial receiver with parity marking: the frame 01 A0 FF A0 carries a real FF.
m, s = pty.openpty()
p = start(["--serial", os.ttyname(s)])
os.write(m, bytes.fromhex("01 A0 FF A0 13 A0 FF 10 20 E2"))
lines, state = finish(p)
if not any("C: 01 A0 FF A0 " in l for l in lines) or not any("D: 13 A0 FF 10 20 E2" in l for l in lines):
    fail("a real FF did not survive the parity marking:\n" + "\n".join(lines))
if state["timing"]["line_errors"]["parity_or_framing"] != 0:
    fail("a doubled FF is no line error")
print("ok")
