#!/usr/bin/env python3
"""Recordings as pcapng through the real programs:
- a seeded kt1sim run recorded raw and as pcapng decodes in kt1dump to the same frames and
  names; each frame of the pcapng decode is stamped with its first byte's time in the trace
  lines and in its frame block, whose comment has its last byte's, as its JSON object gives
  them;
- a recording killed with SIGKILL while it runs still decodes up to its last whole block.

usage: round_trip_test.py KT1SIM KT1DUMP WORKDIR"""

import json
import os
import re
import signal
import struct
import subprocess
import sys
import time


def run(args):
    return subprocess.run(args, check=True, capture_output=True, timeout=120)


def packet_times(path, last_byte=False):
    """(time in microseconds, bytes) of every enhanced packet block of a little-endian pcapng;
    with last_byte, a frame block's time is its last byte's, from its comment."""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        if kind == 6:
            high, low, captured = struct.unpack_from("<III", data, at + 12)
            t = (high << 32) | low
            if last_byte:
                m = re.search(rb"9-pin frame=\d+ last=(\d+)", data[at:at + length])
                t = int(m.group(1)) if m else None
            out.append((t, data[at + 28:at + 28 + captured]))
        at += length
    return out


def frames_and_names(json_lines):
    out = []
    for line in json_lines.splitlines():
        o = json.loads(line)
        if "frame" in o:
            name = o["name"]
            # A transport command the vocabulary does not list is named by its stamped line.
            if "C: " in name:
                name = name[name.index("C: "):]
            out.append((o["frame"], name))
    return out


def stamp(us):
    t = time.localtime(us // 1_000_000)
    return "%02d.%03d" % (t.tm_sec, (us // 1000) % 1000)


def main():
    kt1sim, kt1dump, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    failures = []

    raw, cap, frames = (os.path.join(work, n) for n in ("run.bin", "run.pcapng", "frames.pcapng"))
    for record in (raw, cap):
        run([kt1sim, "--tcp", "127.0.0.1:0", "--fast", "--seed", "11", "--frames", "400",
             "--noise", "0.01", "--record", record])
    from_raw = frames_and_names(run([kt1dump, "--json", raw]).stdout.decode("latin-1"))
    from_cap = frames_and_names(run([kt1dump, "--json", cap]).stdout.decode("latin-1"))
    if len(from_raw) < 300:
        failures.append(f"only {len(from_raw)} frames in the raw recording")
    if from_raw != from_cap:
        diff = next((i for i, (a, b) in enumerate(zip(from_raw, from_cap)) if a != b), None)
        failures.append(f"raw and pcapng decode differ ({len(from_raw)} and {len(from_cap)} "
                        f"frames; first difference at {diff})")
    with open(raw, "rb") as f:
        raw_bytes = f.read()
    if b"".join(b for _, b in packet_times(cap)) != raw_bytes:
        failures.append("the pcapng blocks do not hold the raw recording's bytes")

    # Each frame's stamp in the trace lines and its block's time are its first byte's time,
    # its block's comment has its last byte's.
    run([kt1dump, "--pcapng-frames", frames, cap])
    frame_blocks = [(t, b, last) for (t, b), (last, _) in
                    zip(packet_times(frames), packet_times(frames, last_byte=True))]
    lines = [l for l in run([kt1dump, cap]).stdout.decode("latin-1").splitlines()
             if l[10:13] in ("C: ", "D: ")]
    objects = [o for o in map(json.loads, run([kt1dump, "--json", cap]).stdout.decode(
        "latin-1").splitlines()) if "frame" in o]
    by_bytes = [(t, " ".join("%02X" % x for x in b), last) for t, b, last in frame_blocks
                if len(b) >= 3 and (b[0] & 0x0F) + 3 == len(b) and sum(b[:-1]) & 0xFF == b[-1]
                and any(b[:3])]
    if not len(lines) == len(by_bytes) == len(objects):
        failures.append(f"{len(lines)} trace lines, {len(by_bytes)} frame blocks, "
                        f"{len(objects)} JSON frames")
    for line, (t, hexes, last), o in zip(lines, by_bytes, objects):
        if (not line[13:].startswith(hexes) or line[1:7] != stamp(o["first_us"])
                or t != o["first_us"] or last != o["last_us"]
                or not o["frame"][3:].startswith(hexes)):
            failures.append(f"line {line!r}: first byte {stamp(o['first_us'])}, block "
                            f"{t} {hexes} last {last}, last byte {o['last_us']}")
            break

    # A recording killed while it runs: whatever reached the disk decodes.
    killed = os.path.join(work, "killed.pcapng")
    sim = subprocess.Popen([kt1sim, "--tcp", "127.0.0.1:0", "--seconds", "20", "--seed", "3",
                            "--record", killed], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 10
        while time.time() < deadline and (not os.path.exists(killed) or
                                          os.path.getsize(killed) < 4000):
            time.sleep(0.05)
    finally:
        sim.send_signal(signal.SIGKILL)
        sim.wait()
    # Cut inside the last whole block, as a kill in the middle of a write would. The kill may
    # itself have left part of a block; that part goes first, so that the cut always falls
    # inside a block whatever the kill left.
    with open(killed, "rb") as f:
        data = f.read()
    whole = 0
    while whole + 8 <= len(data):
        length = struct.unpack_from("<I", data, whole + 4)[0]
        if length < 12 or whole + length > len(data):
            break
        whole += length
    with open(killed, "wb") as f:
        f.write(data[:whole - 5])
    result = subprocess.run([kt1dump, "--json", killed], capture_output=True, timeout=60)
    decoded = frames_and_names(result.stdout.decode("latin-1"))
    if result.returncode != 0 or len(decoded) < 20:
        failures.append(f"killed recording: exit {result.returncode}, {len(decoded)} frames, "
                        f"{result.stderr.decode(errors='replace').strip()}")
    if b"ends inside a block" not in result.stderr:
        failures.append("killed recording: no word that it ends inside a block")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(from_raw)} frames, {len(lines)} stamped lines compared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
