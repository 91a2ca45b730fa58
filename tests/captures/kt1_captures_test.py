#!/usr/bin/env python3
"""kt1 (offscreen) with captures:
- a simulated session replayed at 10x ends with the tables, displays, trace ring and reply
  times that kt1dump decodes from the same file (the stamps are the capture's times), and is
  paced;
- kt1 --record on a live TCP link writes every byte it received, naming the link.

usage: kt1_captures_test.py KT1 KT1SIM KT1DUMP WORKDIR"""

import json
import os
import re
import struct
import subprocess
import sys
import time

COMPARED = ("short_commands", "long_messages", "short_replies", "no_reply", "track_arm",
            "status_mirror", "status_grid", "position", "tally", "mcnid", "trace_ring", "timing")


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, timeout=120, **kw)


def pcapng(path):
    """Link name and the bytes of the link's packets (its first interface) of a little-endian
    pcapng."""
    with open(path, "rb") as f:
        data = f.read()
    at, link, packets = 0, "", []
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        if kind == 0x0A0D0D0A:
            m = re.search(rb"link: ([^\x00]*)", data[at:at + length])
            link = m.group(1).decode() if m else ""
        if kind == 6 and struct.unpack_from("<I", data, at + 8)[0] == 0:
            captured = struct.unpack_from("<I", data, at + 20)[0]
            packets.append(data[at + 28:at + 28 + captured])
        at += length
    return link, packets


def main():
    kt1, kt1sim, kt1dump, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    failures = []

    # About five seconds of a simulated session, with its simulated times.
    cap = os.path.join(work, "session.pcapng")
    run([kt1sim, "--tcp", "127.0.0.1:0", "--fast", "--seed", "21", "--seconds", "5",
         "--record", cap])
    expected = json.loads(run([kt1dump, "--state", cap]).stdout.decode("latin-1").splitlines()[-1])
    # The blocks' times stamp the reads: the replies are timed as they were recorded.
    if expected["timing"]["replies"] < 20:
        failures.append(f"replies timed from the capture's times: {expected['timing']}")

    state = os.path.join(work, "replayed.json")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    run([kt1, "--home", home, "--replay", cap, "--speed", "10", "--quit-after", "3", "--state",
         state], env=env)
    with open(state, encoding="latin-1") as f:
        got = json.load(f)["state"]
    for key in COMPARED:
        if got.get(key) != expected.get(key):
            failures.append(f"replayed {key} differs from kt1dump's decode")

    # The window closes a quarter of a second after it was made, before the replay of five
    # seconds at 10x can have ended.
    with open(state, encoding="latin-1") as f:
        total = json.load(f)
    partial_state = os.path.join(work, "partial.json")
    run([kt1, "--home", home, "--replay", cap, "--speed", "10", "--quit-after", "0.25",
         "--state", partial_state], env=env)
    with open(partial_state, encoding="latin-1") as f:
        partial = json.load(f)
    if not 0 < partial["frames"] < total["frames"]:
        failures.append(f"a replay at 10x took {partial['frames']} of {total['frames']} frames "
                        f"in 0.25 s")

    # Recording a live link: kt1 keeps every byte it was sent.
    raw = os.path.join(work, "sent.bin")
    rec = os.path.join(work, "kt1.pcapng")
    sim = subprocess.Popen([kt1sim, "--tcp", "127.0.0.1:0", "--wait-client", "--seconds", "3",
                            "--seed", "4", "--record", raw], stdout=subprocess.PIPE, text=True)
    try:
        port = re.search(r"127\.0\.0\.1:(\d+)", sim.stdout.readline()).group(1)
        run([kt1, "--home", home, "--tcp", "127.0.0.1:" + port, "--record", rec, "--quit-after",
             "2"], env=env)
    finally:
        sim.wait(timeout=30)
    link, packets = pcapng(rec)
    with open(raw, "rb") as f:
        sent = f.read()
    got_bytes = b"".join(packets)
    if link != "tcp 127.0.0.1:" + port:
        failures.append(f"the recording names the link {link!r}")
    if len(got_bytes) < 100 or not sent.startswith(got_bytes):
        failures.append(f"kt1 recorded {len(got_bytes)} bytes, not a start of the {len(sent)} sent")

    for f in failures:
        print("FAIL:", f)
    print(f"replay: {total['frames']} frames; recording: {len(packets)} reads, {len(got_bytes)} bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
