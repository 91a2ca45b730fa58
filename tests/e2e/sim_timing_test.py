#!/usr/bin/env python3
"""kt1dump's reply times against kt1sim over each path. At the simulator's defaults (replies
2 ms after the command) nothing is late; with --reply-delay 12 the replies are late on the
pseudo-terminal and the tap, whose stamps are within about 1 ms. Over TCP and UDP the
simulator hands bytes on in batches, as an interface does: the times are shown, never judged
unless a deadline is asked for.

The host's own scheduling adds to any stamp: on a loaded machine a read can return some
milliseconds late. The simulator and kt1dump run ahead of ordinary work where the system
allows it (the policy passes to them), and the pseudo-terminal and tap figures allow one reply
in ten for what remains."""
import json
import os
import re
import socket
import subprocess
import sys
import time

try:
    os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(5))
except (AttributeError, OSError):
    pass

KT1SIM, KT1DUMP = sys.argv[1], sys.argv[2]


def fail(message):
    print(message)
    sys.exit(1)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(delay):
    udp = free_udp_port()
    args = [KT1SIM, "--pty", "--tap-ptys", "--tcp", "127.0.0.1:0", "--udp", f"127.0.0.1:{udp}",
            "--seed", "7", "--seconds", "8", "--wait-client"] + (["--reply-delay", str(delay)] if delay else [])
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seen = ""
    try:
        while not all(k in seen for k in ("listening on TCP", "tap machine", "sending UDP")):
            line = sim.stdout.readline()
            if not line:
                fail("kt1sim ended early:\n" + seen)
            seen += line
        pty = re.search(r"kt1sim: pseudo-terminal (\S+)", seen).group(1)
        tcp = re.search(r"listening on TCP (\S+)", seen).group(1)
        taps = [re.search(rf"tap {side} pseudo-terminal (\S+)", seen).group(1)
                for side in ("controller", "machine")]
        sources = {"pty": ["--serial", pty], "tap": ["--tap", ",".join(taps)],
                   "tcp": ["--tcp", tcp], "udp": ["--udp", str(udp)]}
        # All four read the same two seconds of the link, which starts as the first of them
        # opens (nothing waits unread in the pseudo-terminal to be stamped at once).
        dumps = {name: subprocess.Popen([KT1DUMP, *src, "--seconds", "2", "--state"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for name, src in sources.items()}
        result = {}
        for name, p in dumps.items():
            out, err = p.communicate(timeout=20)
            if p.returncode != 0:
                fail(f"kt1dump on {name} failed: {err.decode()}")
            result[name] = json.loads(out.decode().splitlines()[-1])["timing"]
        return result
    finally:
        sim.terminate()
        sim.wait(timeout=10)


failures = []
for delay in (0, 12):
    for name, t in run(delay).items():
        replies, late = t["replies"], t["late"]
        figure = f"--reply-delay {delay or 'default'} over {name}: {late} late of {replies}"
        print(figure, f"(link {t['link']}, uncertainty {t['uncertainty_ms']} ms)")
        if replies < 20:
            failures.append(figure + ": too few replies timed")
        elif name in ("tcp", "udp"):
            if late != 0 or t["unjudged"] != replies or t["uncertainty_ms"] is not None:
                failures.append(figure + ": a network link's times must not be judged")
        elif delay == 0 and late > replies // 10:
            failures.append(figure + ": replies in 2 ms called late")
        elif delay == 12 and late < replies - replies // 10:
            failures.append(figure + ": replies in 12 ms not called late")
if failures:
    fail("\n".join(failures))
print("ok")
