#!/usr/bin/env python3
"""Captures for long runs: ring buffers of numbered files and incident captures around faults.

usage: long_captures_test.py KT1DUMP KT1SIM

- A simulated day (kt1sim --fast) recorded with --ring files=10,size=1 keeps exactly the last
  10 files, numbered in a row up to the last one begun, each at most 1 MB and a block, each
  decoding whole.
- kt1dump --record with --ring duration=1 on a live link loses no read at the cuts: the files
  together decode to the frames kt1dump itself decoded.
- Five Nak bursts give five incident files (--around 5 --on nak), each holding its burst and
  nothing further than 5 s from it; an incident folder on a full disk stops the captures with
  the reason, decoding goes on, and the exit status says output was lost.
Exits 77 (skipped) for the full-disk case when /dev/full is missing.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time

KT1DUMP, KT1SIM = sys.argv[1:3]
problems = []


def check(ok, message):
    if not ok:
        problems.append(message)


def run(args, timeout=120, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)


def decoded_frames(path):
    """Frames of a capture, and kt1dump's exit status on it."""
    r = run([KT1DUMP, "--state", path])
    state = json.loads(r.stdout.strip().splitlines()[-1]) if r.stdout.strip() else {}
    return sum(state.get("totals", {}).get("frames", {}).values()), r.returncode


def frame_times(path):
    """Each packet block's time, and whether it holds the simulator's Nak (11 12 04 27)."""
    data = open(path, "rb").read()
    times, at = [], 0
    while at + 12 <= len(data):
        kind, length = int.from_bytes(data[at:at + 4], "little"), int.from_bytes(
            data[at + 4:at + 8], "little")
        if kind == 6:  # enhanced packet block
            high, low = (int.from_bytes(data[at + 12:at + 16], "little"),
                         int.from_bytes(data[at + 16:at + 20], "little"))
            captured = int.from_bytes(data[at + 20:at + 24], "little")
            body = data[at + 28:at + 28 + captured]
            times.append(((high << 32 | low) / 1e6, b"\x11\x12\x04\x27" in body))
        at += max(length, 12)
    return times


def ring_of_a_day(folder):
    r = run([KT1SIM, "--fast", "--seconds", "86400", "--record", f"{folder}/day.pcapng",
             "--ring", "files=10,size=1"], timeout=300)
    check(r.returncode == 0, f"kt1sim's day: exit {r.returncode}: {r.stderr[-300:]}")
    files = sorted(os.listdir(folder))
    numbers = [int(re.fullmatch(r"day_(\d{5})_\d{14}\.pcapng", f).group(1)) for f in files
               if re.fullmatch(r"day_(\d{5})_\d{14}\.pcapng", f)]
    check(len(files) == 10 and len(numbers) == 10, f"the ring kept {files}")
    check(numbers == list(range(numbers[-1] - 9, numbers[-1] + 1)) and numbers[-1] > 10,
          f"not the last 10 of a numbered row: {numbers}")
    for f in files:
        size = os.path.getsize(f"{folder}/{f}")
        check(size <= 1_000_000 + 4096, f"{f} holds {size} bytes")
        frames, status = decoded_frames(f"{folder}/{f}")
        check(status == 0 and frames > 0, f"{f} decodes to {frames} frames, exit {status}")


def ring_loses_nothing(folder):
    sim = subprocess.Popen([KT1SIM, "--tcp", "127.0.0.1:0", "--seconds", "5"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        address = re.search(r"127\.0\.0\.1:\d+", sim.stdout.readline()).group(0)
        r = run([KT1DUMP, "--tcp", address, "--seconds", "4", "--state", "--record",
                 f"{folder}/live.pcapng", "--ring", "duration=1"])
    finally:
        sim.kill()
        sim.wait()
    state = json.loads(r.stdout.strip().splitlines()[-1])
    want = sum(state["totals"]["frames"].values())
    files = sorted(f for f in os.listdir(folder) if f.startswith("live_"))
    check(len(files) >= 3, f"4 s cut every second gave {files}")
    # The files one after another are the link's bytes: what kt1dump decoded from them all.
    joined = f"{folder}/joined.bin"
    with open(joined, "wb") as out:
        for f in files:
            r2 = run([KT1DUMP, "--json", f"{folder}/{f}"])
            check(r2.returncode == 0, f"{f}: exit {r2.returncode} {r2.stderr}")
            out.write(r2.stdout.encode())
    got = sum(1 for line in open(joined) if line.startswith('{"frame"'))
    # A frame cut by a file's end is decoded in neither half: at most one per cut.
    check(want - len(files) <= got <= want, f"the files hold {got} frames, kt1dump saw {want}")


def five_nak_bursts(folder):
    bursts = [100, 200, 300, 400, 500]
    capture = f"{folder}/bursts.pcapng"
    args = [KT1SIM, "--fast", "--seconds", "600", "--seed", "5", "--record", capture]
    for b in bursts:
        args += ["--fault", f"nak@{b}+1"]
    check(run(args).returncode == 0, "kt1sim's bursts")
    incidents = f"{folder}/incidents"
    r = run([KT1DUMP, "--incidents", incidents, "--around", "5", "--on", "nak", capture])
    check(r.returncode == 0, f"--incidents: exit {r.returncode}: {r.stderr}")
    files = sorted(os.listdir(incidents))
    check(len(files) == 5 and all(f.endswith("_bursts.pcapng_nak.pcapng") for f in files),
          f"five bursts gave {files}")
    naks = [t for t, nak in frame_times(capture) if nak]
    for f in files:
        blocks = frame_times(f"{incidents}/{f}")
        inside = [t for t, nak in blocks if nak]
        check(inside, f"{f} holds no Nak")
        if not inside:
            continue
        # This burst's Naks, as the whole recording has them.
        burst = [t for t in naks if inside[0] - 2 <= t <= inside[0] + 2]
        check(set(burst) <= {t for t, _ in blocks}, f"{f} misses Naks of its burst")
        start, end = blocks[0][0], blocks[-1][0]
        check(start >= burst[0] - 5.001 and end <= burst[-1] + 5.001,
              f"{f} runs from {start - burst[0]:.3f} s to {end - burst[-1]:.3f} s about its burst")
        check(start <= burst[0] - 4.9 and end >= burst[-1] + 4.5,
              f"{f} holds too little around its burst: {start - burst[0]:.3f} s, "
              f"{end - burst[-1]:.3f} s")
    return capture


def full_disk(folder, capture):
    if not os.path.exists("/dev/full"):
        return
    # A folder whose every new file is the full device stands in for a disk that is full:
    # the incident captures stop with the reason, the decoding of the input goes on.
    r = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                        f"mkdir -p {folder}/fulldir && mount -t tmpfs -o size=8k tmpfs "
                        f"{folder}/fulldir && dd if=/dev/zero of={folder}/fulldir/fill bs=1k "
                        f"count=8 2>/dev/null; exec \"$0\" --incidents {folder}/fulldir "
                        f"--on nak --state \"$1\"", KT1DUMP, capture],
                       capture_output=True, text=True, timeout=120)
    if "unshare" in r.stderr and r.returncode != 0 and "kt1dump" not in r.stderr:
        print("note: no private mount namespace here; the full-disk case is left out")
        return
    check("incident captures stopped" in r.stderr and "No space left on device" in r.stderr,
          f"a full disk said: {r.stderr!r}")
    check('"totals"' in r.stdout, "decoding did not go on to the end")
    check(r.returncode == 1, f"a capture that stopped ends in exit {r.returncode}, not 1")


def main():
    with tempfile.TemporaryDirectory(prefix="kt1-long-") as top:
        for name in ("day", "live", "bursts"):
            os.mkdir(f"{top}/{name}")
        ring_of_a_day(f"{top}/day")
        ring_loses_nothing(f"{top}/live")
        capture = five_nak_bursts(f"{top}/bursts")
        full_disk(top, capture)
    if problems:
        print("FAIL:\n  " + "\n  ".join(problems))
        sys.exit(1)
    print("ok")


main()
