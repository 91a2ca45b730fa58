#!/usr/bin/env python3
"""The generated Wireshark dissector against kt1dump: a capture that tours every group is cut
into one pcapng block per frame by `kt1dump --pcapng-frames`, and tshark with sony9pin.lua must
name every frame as `kt1dump --json` does, mark the skipped blocks, and flag a frame whose
checksum is wrong.

usage: dissector_test.py KT1DUMP SONY9PIN_LUA SAMPLE WORKDIR"""

import json
import os
import shutil
import subprocess
import sys


def frame(*b):
    return bytes(list(b) + [sum(b) & 0xFF])


def run(args, **kw):
    result = subprocess.run(args, capture_output=True, timeout=120, **kw)
    if result.returncode != 0:
        print(" ".join(args), "failed:", result.stderr.decode(errors="replace"))
        result.check_returncode()
    return result


def main():
    kt1dump, lua, sample, work = sys.argv[1:5]
    tshark = shutil.which("tshark")
    if not tshark:
        print("tshark is not installed (scripts/setup.sh installs it)")
        return 1
    if not os.path.exists(lua):
        print(f"{lua} is missing: build the sony9pin_lua target")
        return 1
    os.makedirs(work, exist_ok=True)
    raw = os.path.join(work, "tour.bin")
    frames = os.path.join(work, "frames.pcapng")
    # The sample's tour, then Play with a wrong checksum (20 01 22), a good Play and its Ack.
    with open(sample, "rb") as f:
        data = f.read()
    data += bytes([0x20, 0x01, 0x22]) + frame(0x20, 0x01) + frame(0x10, 0x01)
    with open(raw, "wb") as f:
        f.write(data)

    run([kt1dump, "--time", "10:00:00.000", "--pcapng-frames", frames, raw])
    dump = run([kt1dump, "--json", "--time", "10:00:00.000", raw]).stdout.decode("latin-1")
    expected = [json.loads(line)["name"] for line in dump.splitlines() if '"frame"' in line]

    fields = ["frame.number", "frame.packet_flags_crc_error", "frame.packet_flags_direction",
              "sony9pin.checksum.ok", "sony9pin.kind", "sony9pin.name", "_ws.expert.message"]
    args = [tshark, "-X", "lua_script:" + lua, "-r", frames, "-T", "fields", "-E",
            "separator=/t", "-E", "occurrence=a"]
    for f in fields:
        args += ["-e", f]
    out = run(args, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("latin-1")
    rows = [line.split("\t") for line in out.split("\n") if line]

    failures = []
    got, bad_checksum_marked = [], False
    for row in rows:
        number, crc, direction, ok, kind, name, expert = (row + [""] * 7)[:7]
        skipped = crc in ("1", "True")
        if skipped:
            if "Wrong checksum" in expert and name == "":
                bad_checksum_marked = True
            continue
        want_direction = 1 if kind == "Reply" else 2
        if int(direction or "0", 0) != want_direction:
            failures.append(f"packet {number}: direction {direction}, kind {kind}")
        if ok not in ("1", "True"):
            failures.append(f"packet {number}: a frame block whose checksum is not right")
        got.append(name)

    if len(got) != len(expected):
        failures.append(f"{len(got)} frames in tshark, {len(expected)} in kt1dump")
    groups = set()
    for i, (g, e) in enumerate(zip(got, expected)):
        # A transport command the vocabulary does not list is named by its frame line, which
        # kt1dump stamps with the time.
        # The first kind of short reply carries the status start address in its table row.
        same = (g == e or (g.startswith("C: ") and e.endswith(g)) or
                (e.startswith(g + " Offset ") and e[len(g) + 8:].isdigit()))
        if not same:
            failures.append(f"frame {i + 1}: tshark {g!r}, kt1dump {e!r}")
    for line in dump.splitlines():
        if '"frame"' in line:
            groups.add(json.loads(line)["frame"][3])
    if len(groups) < 10:
        failures.append(f"the capture tours only the groups {sorted(groups)}")
    if not bad_checksum_marked:
        failures.append("the block 20 01 22 is not marked as a wrong checksum")

    # Timecode and status bits shown for the frames that carry them.
    detail = run([tshark, "-X", "lua_script:" + lua, "-r", frames, "-T", "fields", "-E",
                  "occurrence=a", "-e", "sony9pin.timecode", "-e", "sony9pin.status.bit", "-e",
                  "sony9pin.device_type"]).stdout.decode("latin-1")
    if not any(len(v) == 11 and v[2] in ":;" for v in detail.replace("\t", "\n").replace(",", "\n").split("\n")):
        failures.append("no timecode shown")
    for word in ("Remote", "Standby"):
        if word not in detail:
            failures.append(f"status bit {word} not shown")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(got)} frames compared, {len(rows) - len(got)} skipped blocks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
