#!/usr/bin/env python3
"""Wireshark as a front end, against kt1dump.

usage: wireshark_test.py agree KT1SIM KT1DUMP SONY9PIN_LUA WORKDIR
       wireshark_test.py decode-as KT1SIM KT1DUMP SONY9PIN_LUA WORKDIR
       wireshark_test.py extcap KT1SIM KT1EXTCAP SONY9PIN_LUA WORKDIR

agree:     on a simulated capture with faults, tshark with the dissector on kt1dump's frames
           file and kt1dump on the capture report the same late replies, reply-time medians,
           Naks by reason and commands without reply; every answered command links to its
           reply; `tshark -z expert` has one row per kind of problem.
decode-as: kt1sim's TCP stream to kt1dump, captured on loopback, decodes with Decode As into
           the frames kt1dump decoded, frames split across segments put back together; its UDP
           datagrams likewise, a frame cut across two datagrams joined.
extcap:    tshark lists kt1-extcap's interfaces and decodes a live kt1sim over kt1-tcp.
kt1-recording (KT1 in place of KT1DUMP, then KT1DUMP): kt1 (offscreen) records a live kt1sim
           on a pseudo-terminal; tshark on that recording links the same replies, with the
           same reply times and late count, as on kt1dump's frames file of its replay, and
           kt1 and kt1dump replay it as they replay its reads alone.
"""

import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE


def run(args, timeout=120, **kw):
    result = subprocess.run(args, capture_output=True, timeout=timeout, **kw)
    if result.returncode != 0:
        print(" ".join(args), "failed:", result.stderr.decode(errors="replace"))
        result.check_returncode()
    return result


def tshark_fields(lua, capture, fields, extra=()):
    args = ["tshark", "-X", "lua_script:" + lua, "-r", capture, "-T", "fields", "-E",
            "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,", *extra]
    for f in fields:
        args += ["-e", f]
    out = run(args, env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("latin-1")
    return [(line.split("\t") + [""] * len(fields))[:len(fields)]
            for line in out.split("\n") if line]


def wait_for(path, pattern, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, encoding="latin-1") as f:
                m = re.search(pattern, f.read())
            if m:
                return m
        time.sleep(0.05)
    return None


def agree(kt1sim, kt1dump, lua, work):
    failures = []
    capture = os.path.join(work, "fault.pcapng")
    frames = os.path.join(work, "frames.pcapng")
    # A machine that answers near and past the deadline; withheld replies, damaged
    # checksums, lost bytes, Naks and timecode that jumps and repeats.
    run([kt1sim, "--fast", "--seed", "3", "--frames", "3000", "--record", capture,
         "--machine", "slow", "--corrupt", "0.01", "--drop-reply", "0.05",
         "--lose-byte", "0.005", "--overrun", "0.02", "--fault", "jump@2"])
    run([kt1dump, "--pcapng-frames", frames, capture])
    state = json.loads(run([kt1dump, "--state", capture]).stdout.decode().splitlines()[-1])
    timing = state["timing"]
    names = [json.loads(l).get("name") for l in
             run([kt1dump, "--json", capture]).stdout.decode("latin-1").splitlines()
             if l.startswith('{"frame"')]

    rows = tshark_fields(lua, frames, ["frame.number", "sony9pin.kind", "sony9pin.cmd1",
                                       "sony9pin.cmd2", "sony9pin.name", "sony9pin.time",
                                       "sony9pin.late", "sony9pin.response_in",
                                       "sony9pin.request_in", "sony9pin.no_reply",
                                       "sony9pin.timecode.advance", "_ws.expert.message"])
    late = sum(1 for r in rows if r[6] in ("1", "True"))
    replies = [r for r in rows if r[5]]
    if late != timing["late"] or not 0 < late < len(replies):
        failures.append(f"late replies: tshark {late} of {len(replies)}, kt1dump {timing['late']}")
    if len(replies) != timing["replies"]:
        failures.append(f"timed replies: tshark {len(replies)}, kt1dump {timing['replies']}")
    # Median reply time per command kind.
    by_number = {r[0]: r for r in rows}
    times = {}
    for r in replies:
        request = by_number.get(r[8])
        if not request:
            failures.append(f"packet {r[0]}: a timed reply without request_in")
            continue
        if request[7] != r[0]:
            failures.append(f"packet {request[0]}: response_in {request[7]}, reply in {r[0]}")
        key = "%02X %02X" % (int(request[2], 0), int(request[3], 0))
        times.setdefault(key, []).append(float(r[5]))
    for kind in timing["kinds"]:
        got = times.get(kind["command"], [])
        if len(got) != kind["count"]:
            failures.append(f"{kind['command']}: {len(got)} replies in tshark, {kind['count']}")
        elif got and abs(statistics.median_low(sorted(got)) - kind["median_ms"]) > 0.1:
            failures.append(f"{kind['command']}: median {statistics.median_low(got)} ms in "
                            f"tshark, {kind['median_ms']} ms in kt1dump")
    # Every command followed by a reply is linked to it; the rest are flagged.
    commands = [r for r in rows if r[1] == "Command"]
    unlinked = [r[0] for r in commands if not r[7] and r[9] not in ("1", "True")]
    if unlinked:
        failures.append(f"commands neither answered nor flagged: {unlinked[:5]}")
    no_reply = sum(1 for r in commands if r[9] in ("1", "True"))
    if no_reply + len(replies) != len(commands) or no_reply == 0:
        failures.append(f"{len(commands)} commands: {len(replies)} answered, {no_reply} not")
    # Timecode faults, by kind.
    continuity = timing["continuity"]
    for kind, text in (("jumps", "Timecode jump"), ("repeats", "Timecode repeated"),
                       ("wrong_drop_labels", "Wrong drop-frame label")):
        got = sum(1 for r in rows if text in r[11].split(","))
        if got != continuity[kind]:
            failures.append(f"{kind}: tshark {got}, kt1dump {continuity[kind]}")
    if not continuity["jumps"]:
        failures.append("the capture has no timecode jump to compare")
    # Naks by reason: the names are the analyser's.
    naks_dump = sorted(n for n in names if n and n.startswith("Nak"))
    naks_shark = sorted(r[4] for r in rows if r[4].startswith("Nak"))
    if naks_dump != naks_shark or not naks_dump:
        failures.append(f"Naks: tshark {len(naks_shark)}, kt1dump {len(naks_dump)}")

    # One row per kind of problem, whatever the values.
    out = run(["tshark", "-X", "lua_script:" + lua, "-r", frames, "-q", "-z", "expert,note"])
    summaries = [line.split("SONY9PIN", 1)[1].strip()
                 for line in out.stdout.decode().splitlines() if "SONY9PIN" in line]
    if len(summaries) != len(set(summaries)):
        failures.append(f"expert rows repeat a summary: {summaries}")
    for want in ("Late reply", "Command without reply", "Skipped bytes", "Wrong checksum",
                 "Timecode jump"):
        if want not in summaries:
            failures.append(f"no expert row '{want}': {summaries}")
    if not any(s.startswith("Nak ") for s in summaries):
        failures.append(f"no Nak row: {summaries}")
    return failures


def decode_as(kt1sim, kt1dump, lua, work):
    if not shutil.which("dumpcap"):
        print("SKIP: dumpcap is not installed")
        return SKIP
    probe = subprocess.run(["dumpcap", "-D"], capture_output=True, text=True, timeout=30)
    if not re.search(r"\blo\b", probe.stdout):
        print("SKIP: cannot capture on the loopback interface here (needs root or "
              "capture rights): " + probe.stderr.strip())
        return SKIP
    failures = []
    sim_log = os.path.join(work, "sim.log")
    packets = os.path.join(work, "loopback.pcapng")
    with open(sim_log, "w") as log:
        # A pause inside each command sends its bytes in two writes: frames split across
        # segments.
        sim = subprocess.Popen([kt1sim, "--tcp", "127.0.0.1:0", "--seconds", "8", "--seed", "7",
                                "--wait-client", "--byte-gap", "3"], stdout=log,
                               stderr=subprocess.STDOUT)
    cap = None
    try:
        m = wait_for(sim_log, r"127\.0\.0\.1:(\d+)")
        if not m:
            return ["kt1sim printed no port"]
        port = m.group(1)
        cap_log = os.path.join(work, "dumpcap.log")
        with open(cap_log, "w") as log:
            cap = subprocess.Popen(["dumpcap", "-i", "lo", "-f", f"tcp port {port}", "-w",
                                    packets], stdout=log, stderr=subprocess.STDOUT)
        if not wait_for(cap_log, r"File: "):
            return ["dumpcap did not start"]
        dump = run([kt1dump, "--json", "--tcp", "127.0.0.1:" + port, "--seconds", "4"],
                   timeout=60).stdout.decode("latin-1")
    finally:
        sim.kill()
        sim.wait()
        if cap:
            cap.terminate()
            cap.wait(timeout=30)
    expected = [json.loads(l)["frame"].split(" ", 1)[1].strip() for l in dump.splitlines()
                if l.startswith('{"frame"')]
    rows = tshark_fields(lua, packets, ["frame.number", "sony9pin.cmd1", "sony9pin.data",
                                        "sony9pin.name"],
                         ["-d", f"tcp.port=={port},sony9pin", "-Y", "sony9pin"])
    got = []
    for number, cmd1s, data, names in rows:
        # One packet may carry several frames; their fields come in order.
        got.extend(zip([number] * 20, cmd1s.split(","), names.split(",")))
    if len(got) < 0.9 * len(expected) or len(expected) < 50:
        failures.append(f"{len(got)} frames decoded from TCP, kt1dump saw {len(expected)}")
    # Reads end anywhere: the test holds only when some frame was split across segments.
    split = run(["tshark", "-X", "lua_script:" + lua, "-r", packets, "-d",
                 f"tcp.port=={port},sony9pin", "-Y", "tcp.segments", "-T", "fields",
                 "-e", "frame.number"]).stdout.split()
    if not split:
        failures.append("no frame was split across segments: reassembly went untested")
    missing = [l for l in dump.splitlines() if '"skipped"' in l]
    if missing:
        failures.append(f"kt1dump skipped bytes of a clean stream: {missing[:3]}")
    names_dump = [json.loads(l)["name"] for l in dump.splitlines() if l.startswith('{"frame"')]
    names_shark = [n for _, _, n in got]
    if names_shark[:len(names_dump)] != names_dump[:len(names_shark)]:
        failures.append("the decoded names differ from kt1dump's")
    print(f"{len(got)} frames over TCP, {len(split)} segments reassembled")

    # UDP: datagrams as the interface sends its reads, frames cut across two of them.
    datagrams = os.path.join(work, "udp.pcapng")
    with socket_port() as udp_port:
        with open(cap_log, "w") as log:
            cap = subprocess.Popen(["dumpcap", "-i", "lo", "-f", f"udp port {udp_port}", "-w",
                                    datagrams], stdout=log, stderr=subprocess.STDOUT)
        try:
            if not wait_for(cap_log, r"File: "):
                return failures + ["dumpcap did not start for UDP"]
            run([kt1sim, "--udp", f"127.0.0.1:{udp_port}", "--seconds", "2", "--seed", "4"])
        finally:
            cap.terminate()
            cap.wait(timeout=30)
    payload = bytes.fromhex("".join(run(["tshark", "-r", datagrams, "-T", "fields", "-e",
                                         "udp.payload"]).stdout.decode().split()).replace(":", ""))
    stream = os.path.join(work, "udp.bin")
    with open(stream, "wb") as f:
        f.write(payload)
    names_dump = [json.loads(l)["name"] for l in run([kt1dump, "--json", stream]).stdout.decode(
        "latin-1").splitlines() if l.startswith('{"frame"')]
    rows = tshark_fields(lua, datagrams, ["sony9pin.name", "sony9pin.skipped"],
                         ["-d", f"udp.port=={udp_port},sony9pin"])
    names_shark = [n for r in rows for n in r[0].split(",") if n]
    if names_shark != names_dump or len(names_dump) < 20:
        failures.append(f"UDP: {len(names_shark)} frames in tshark, {len(names_dump)} in kt1dump")
    if any(r[1] for r in rows):
        failures.append("UDP: bytes skipped where a frame ran on into the next datagram")
    return failures


class socket_port:
    """A free UDP port of loopback, for the test's datagrams."""

    def __enter__(self):
        import socket
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        return self.port

    def __exit__(self, *exc):
        return False


def extcap(kt1sim, kt1extcap, lua, work):
    # Wireshark takes the extcap folder from WIRESHARK_EXTCAP_DIR only when run without
    # special privileges; as root the test runs tshark as nobody.
    # Wireshark runs every program in its extcap folder: the dissector lies beside it.
    folder = tempfile.mkdtemp(prefix="kt1-extcap-")
    programs = os.path.join(folder, "extcap")
    os.mkdir(programs)
    shutil.copy(kt1extcap, os.path.join(programs, "kt1-extcap"))
    shutil.copy(lua, os.path.join(folder, "sony9pin.lua"))
    for path, mode in ((folder, 0o755), (programs, 0o755),
                       (os.path.join(programs, "kt1-extcap"), 0o755),
                       (os.path.join(folder, "sony9pin.lua"), 0o644)):
        os.chmod(path, mode)
    prefix = []
    if os.geteuid() == 0:
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    env = dict(os.environ, HOME=folder, WIRESHARK_EXTCAP_DIR=programs, LC_ALL="C.UTF-8")
    failures = []
    # An interface name chooses among the listed ports only: no name reaches another file.
    fifo = os.path.join(work, "never-written")
    for name in ("kt1-serial-../../etc/passwd", "kt1-serial-ttyUSB99", "kt1-other"):
        r = subprocess.run([kt1extcap, "--extcap-interface", name, "--capture", "--fifo", fifo],
                           capture_output=True, text=True, timeout=10)
        if r.returncode != 2 or "no interface" not in r.stderr or os.path.exists(fifo):
            failures.append(f"interface {name!r} not refused: {r.returncode} {r.stderr!r}")
    config = run([kt1extcap, "--extcap-interface", "kt1-tcp", "--extcap-config"]).stdout.decode()
    if "{call=--address}" not in config or "{default=127.0.0.1:4000}" not in config:
        failures.append(f"kt1-tcp's settings: {config!r}")
    listed = run(prefix + ["tshark", "-D"], env=env, timeout=60).stdout.decode()
    for want in ("kt1-tcp", "kt1-tap"):
        if want not in listed:
            failures.append(f"tshark -D lists no {want}: {listed}")
    sim_log = os.path.join(work, "sim.log")
    with open(sim_log, "w") as log:
        sim = subprocess.Popen([kt1sim, "--tcp", "127.0.0.1:0", "--seconds", "30", "--seed",
                                "3"], stdout=log, stderr=subprocess.STDOUT)
    try:
        m = wait_for(sim_log, r"127\.0\.0\.1:\d+")
        if not m:
            return failures + ["kt1sim printed no port"]
        out = run(prefix + ["tshark", "-X", "lua_script:" + os.path.join(folder, "sony9pin.lua"),
                            "-i", "kt1-tcp", "-o", "extcap.kt1_tcp.address:" + m.group(0),
                            "-a", "duration:5", "-T", "fields", "-e", "sony9pin.name",
                            "-e", "sony9pin.response_in"], env=env, timeout=60)
    finally:
        sim.kill()
        sim.wait()
        shutil.rmtree(folder, ignore_errors=True)
    rows = [l.split("\t") for l in out.stdout.decode("latin-1").splitlines() if l]
    named = [r for r in rows if r[0]]
    if len(named) < 20:
        failures.append(f"{len(named)} frames named live: {rows[:5]}")
    if not any(len(r) > 1 and r[1] for r in rows):
        failures.append("no command linked to its reply live")
    return failures


def reads_alone(path, out):
    """Writes `out`: the little-endian pcapng `path` without its interface of frame blocks."""
    with open(path, "rb") as f:
        data = f.read()
    kept, at, interfaces = [], 0, 0
    while at + 12 <= len(data):
        kind, length = struct.unpack_from("<II", data, at)
        block = data[at:at + length]
        if kind == 1:
            interfaces += 1
            if interfaces == 1:
                kept.append(block)
        elif kind != 6 or struct.unpack_from("<I", block, 8)[0] == 0:
            kept.append(block)
        at += length
    with open(out, "wb") as f:
        f.write(b"".join(kept))
    return interfaces


def frame_rows(lua, capture):
    """Each frame packet's analyser number: (answered by, answers, reply ms, late, no reply),
    the links given as analyser numbers, so that files of other packets compare."""
    rows = tshark_fields(lua, capture, ["frame.number", "sony9pin.frame", "sony9pin.response_in",
                                        "sony9pin.request_in", "sony9pin.time", "sony9pin.late",
                                        "sony9pin.no_reply"], ["-Y", "sony9pin.frame"])
    number_of = {r[0]: r[1] for r in rows}
    return {int(r[1]): (number_of.get(r[2], r[2] and "not a frame packet"),
                        number_of.get(r[3], r[3] and "not a frame packet"),
                        float(r[4]) if r[4] else None, r[5] in ("1", "True"),
                        r[6] in ("1", "True")) for r in rows}


def kt1_recording(kt1sim, kt1, lua, work, kt1dump):
    failures = []
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    sim_log = os.path.join(work, "sim.log")
    rec = os.path.join(work, "kt1.pcapng")
    # A machine that answers near and past the deadline and now and then not at all.
    with open(sim_log, "w") as log:
        sim = subprocess.Popen([kt1sim, "--pty", "--wait-client", "--seconds", "6", "--seed", "9",
                                "--reply-delay", "10", "--drop-reply", "0.05"], stdout=log,
                               stderr=subprocess.STDOUT)
    try:
        m = wait_for(sim_log, r"(/dev/pts/\d+)")
        if not m:
            return ["kt1sim printed no pseudo-terminal"]
        run([kt1, "--home", home, m.group(1), "--record", rec, "--quit-after", "4"], env=env,
            timeout=60)
    finally:
        sim.kill()
        sim.wait()
    frames = os.path.join(work, "frames.pcapng")
    made = run([kt1dump, "--pcapng-frames", frames, rec])
    if made.stderr:
        failures.append(f"kt1dump on kt1's recording says: {made.stderr.decode().strip()}")

    got, want = frame_rows(lua, rec), frame_rows(lua, frames)
    if len(want) < 50 or sorted(got) != sorted(want):
        failures.append(f"frames: {len(got)} in kt1's recording, {len(want)} in kt1dump's")
    for number in sorted(set(got) & set(want)):
        g, w = got[number], want[number]
        close = (g[2] is None) == (w[2] is None) and (g[2] is None or abs(g[2] - w[2]) <= 0.1)
        if g[:2] != w[:2] or g[4] != w[4] or not close:
            failures.append(f"frame {number}: recording {g}, kt1dump {w}")
    late = [sum(1 for r in rows.values() if r[3]) for rows in (got, want)]
    if late[0] != late[1]:
        failures.append(f"late replies: recording {late[0]}, kt1dump {late[1]}")
    linked = sum(1 for r in got.values() if r[0])
    unanswered = sum(1 for r in got.values() if r[4])
    if not linked or not unanswered:
        failures.append(f"{linked} commands answered and {unanswered} not: nothing to compare")
    # The reads are shown as reads: no frame of theirs is counted a second time.
    named = tshark_fields(lua, rec, ["sony9pin.name"], ["-Y", "sony9pin.name"])
    if len(named) != len(got):
        failures.append(f"{len(named)} packets named, {len(got)} frame packets")

    # Replays: the frames beside the reads change nothing.
    plain = os.path.join(work, "reads.pcapng")
    if reads_alone(rec, plain) != 2:
        failures.append("the recording has no second interface")
    for option in ("--json", "--state"):
        if run([kt1dump, option, rec]).stdout != run([kt1dump, option, plain]).stdout:
            failures.append(f"kt1dump {option} differs with the frames beside the reads")
    states = []
    for capture in (rec, plain):
        state = capture + ".json"
        run([kt1, "--home", home, "--replay", capture, "--speed", "0", "--quit-after", "2",
             "--state", state], env=env, timeout=60)
        with open(state, encoding="latin-1") as f:
            states.append(json.load(f)["state"])
    if states[0] != states[1]:
        failures.append("kt1's replay differs with the frames beside the reads")
    print(f"{len(got)} frames, {linked} answered, {unanswered} not, {late[0]} late")
    return failures


def main():
    mode, sim, program, lua, work = sys.argv[1:6]
    if not shutil.which("tshark"):
        print("tshark is not installed (scripts/setup.sh installs it)")
        return 1
    os.makedirs(work, exist_ok=True)
    result = {"agree": agree, "decode-as": decode_as, "extcap": extcap,
              "kt1-recording": kt1_recording}[mode](sim, program, lua, work, *sys.argv[6:])
    if result == SKIP:
        return SKIP
    for f in result:
        print("FAIL:", f)
    return 1 if result else 0


if __name__ == "__main__":
    sys.exit(main())
