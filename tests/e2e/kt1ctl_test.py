#!/usr/bin/env python3
"""kt1ctl against kt1sim's machine port: the probe's verdicts per machine, a script that
drives the tape, and a probe that keeps the tape still unless motion is allowed.

usage: kt1ctl_test.py KT1CTL KT1SIM KT1DUMP
    verdicts|faults|plain|lost|script|still|refused|ways_out|outputs|paths

Each kt1ctl run gets a simulator of its own on a pseudo-terminal; every process is bounded in
time and ended by its id.
"""

import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty

KT1CTL, KT1SIM, KT1DUMP = sys.argv[1:4]
PLAIN_MACHINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_machine.py")

LATE = "replies within 9 ms (19 in 20)"

# What each machine models, as the probe must report it: the checks that fail, all others pass.
# The server runs with motion allowed so that its tape-only Naks show.
# With motion, the frames play took to show in the status: the tape machine's 5 frames late
# (read by polls, so up to a frame or two more), the others at once.
VERDICTS = [
    ("ideal", ["--allow-motion", "--allow-record"], set(), range(1, 3)),
    ("vtr", ["--allow-motion"], set(), range(5, 9)),
    ("server", ["--allow-motion"],
     {"standby off (20 04)", "standby on (20 05)", "standby off after standby on (20 04)",
      "every reply within 50 ms"}, range(1, 3)),
    ("slow", [], {LATE}, None),
    ("quirky", [], {"status request start and count honoured", "reply checksums"}, None),
]

# The machines with a fault each, probed with motion allowed: what fails, what cannot be judged
# (an error with its reason), and the report's one-line summary when it has one. Every other
# check passes.
CUE = {"cue accuracy", "cue to a second point"}
CONTINUITY = "timecode continuity while playing"
POINTS = {"set in read back (60 10)", "set out read back (60 11)"}
NOT_JUDGED_BY_ECHO = {"Nak 04 on a bad checksum", "Nak 80 on a 12 ms gap between bytes",
                      "no Nak on an 8 ms gap between bytes"}
SPEEDS = {"jog forward (21 11 40)", "vari-play forward (21 12 40)", "shuttle forward (21 13 40)"}
FAULTS = [
    ("frozen", CUE | {CONTINUITY}, set(), None),
    ("double", CUE | {CONTINUITY}, set(), None),
    ("reverse", SPEEDS, set(), None),
    ("badnak", {"Nak 01 for an unknown command (60 FF)", "Nak 04 on a bad checksum",
                "Nak reasons defined"}, set(), None),
    ("echo", {"the probe's own bytes do not come back"}, NOT_JUDGED_BY_ECHO, "the line echoes"),
    ("dead", set(), "all", "no answer at all: check the cable, the port, the machine's "
                           "remote/local switch"),
    ("pauses", {"no pause over 5 ms inside a reply (19 in 20)"}, set(), None),
    ("nocue", {"cue bits"}, CUE, None),
    ("local", {"play (20 01)", "fast forward (20 10)", "rewind (20 20)", "shuttle reverse (21 23 40)",
               "cue bits", CONTINUITY} | POINTS | SPEEDS,
     CUE, "the machine is under local control"),
]

SCRIPT = """# cue, play to a timecode, stop
standby off
cue 01:00:10:00
wait status cued
play
wait timecode >= 01:00:11:00
stop
expect ack
"""


class Simulator:
    def __init__(self, folder, machine="ideal", record=None, extra=(), seconds=60):
        self.log = os.path.join(folder, "sim-%s.log" % machine)
        args = [KT1SIM, "--tcp", "127.0.0.1:0", "--machine-pty", "--no-controller",
                "--machine", machine, "--seconds", str(seconds), *extra]
        if record:
            args += ["--record", record]
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        self.port = None
        while self.port is None:
            with open(self.log) as log:
                m = re.search(r"machine pseudo-terminal (/dev/\S+)\n", log.read())
            if m:
                self.port = m.group(1)
            elif time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise AssertionError("kt1sim gave no machine port: " + open(self.log).read())
            else:
                time.sleep(0.05)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)


def wait_for(log, pattern, process, bound=10):
    """The first match of pattern (a line of the log), waited for with a generous bound."""
    deadline = time.monotonic() + bound
    while True:
        with open(log) as f:
            m = re.search(pattern, f.read(), re.M)
        if m:
            return m.group(1)
        if time.monotonic() > deadline or process.poll() is not None:
            raise AssertionError("no line %r in %s: %s" % (pattern, log, open(log).read()))
        time.sleep(0.05)


def kt1ctl(*args, stdin=None):
    return subprocess.run([KT1CTL, *args], capture_output=True, text=True, timeout=90, input=stdin)


def probe(folder, machine, options, junit):
    sim = Simulator(folder, machine)
    try:
        run = kt1ctl("--serial", sim.port, "probe", "--json", "--polls", "30", "--junit", junit,
                     *options)
    finally:
        sim.stop()
    report = json.loads(run.stdout)
    return run, report, {c["name"] for c in report["checks"] if not c["passed"]}


def by_verdict(report, verdict):
    return {c["name"] for c in report["checks"] if c["verdict"] == verdict}


def junit_agrees(junit, report):
    """The JUnit file holds one case per check, its failures and errors as the report has them."""
    with open(junit) as f:
        xml = f.read()
    return (xml.count("<testcase ") == len(report["checks"]) and
            xml.count("<failure ") == len(by_verdict(report, "fail")) and
            xml.count("<error ") == len(by_verdict(report, "error")) and
            re.search(r'<testsuite [^>]*timestamp="\d{4}-\d\d-\d\dT', xml) is not None)


def faults(folder):
    failures = []
    for machine, failing, errors, summary in FAULTS:
        junit = os.path.join(folder, machine + ".xml")
        for _ in range(3):
            run, report, _ = probe(folder, machine, ["--allow-motion"], junit)
            failed = by_verdict(report, "fail")
            if failed - failing != {LATE}:
                break
        names = [c["name"] for c in report["checks"]]
        if errors == "all":
            errors = set(names)
        got = (failed, by_verdict(report, "error"))
        if got != (failing, errors):
            failures.append("%s: failed %s and not judged %s, expected %s and %s\n%s" % (
                machine, sorted(got[0]), sorted(got[1]), sorted(failing), sorted(errors),
                "\n".join("  %s %s: %s" % (c["verdict"], c["name"], c["detail"])
                          for c in report["checks"])))
        if summary and summary not in report["summary"]:
            failures.append("%s: summary %r, expected %r" % (machine, report["summary"], summary))
        if len(set(names)) != len(names) or run.returncode != 1 or not junit_agrees(junit, report):
            failures.append("%s: names %s, exit %d, or a JUnit file that disagrees" % (
                machine, names, run.returncode))
    assert not failures, "\n".join(failures)


def plain(folder):
    """The probe on a machine written apart from kt1sim: every check passes, two of the fault
    classes get the verdicts kt1sim's machines get, and answers at a wrong baud rate are
    blamed on the line, not the machine."""
    cases = [("", ["--allow-motion", "--allow-record"], set(), set()),
             ("echo", ["--allow-motion"], {"the probe's own bytes do not come back"},
              NOT_JUDGED_BY_ECHO),
             ("frozen", ["--allow-motion"], CUE | {CONTINUITY}, set()),
             ("baud", [], set(), "all")]
    failures = []
    for fault, options, failing, errors in cases:
        for _ in range(3):
            log = os.path.join(folder, "plain.log")
            with open(log, "w") as out:
                machine = subprocess.Popen([sys.executable, PLAIN_MACHINE, "60", *filter(None, [fault])],
                                           stdout=out, stderr=subprocess.STDOUT)
            try:
                port = wait_for(log, r"^port (\S+)$", machine)
                run = kt1ctl("--serial", port, "probe", "--json", *options)
            finally:
                machine.terminate()
                machine.wait(timeout=10)
            report = json.loads(run.stdout)
            got = (by_verdict(report, "fail"), by_verdict(report, "error"))
            if errors == "all":
                errors = {c["name"] for c in report["checks"]}
                if "check the baud rate" not in report["summary"]:
                    failures.append("plain machine %r: summary %r" % (fault, report["summary"]))
            if got[0] - failing != {LATE}:
                break
        if got != (failing, errors):
            failures.append("plain machine %r: failed %s and not judged %s\n%s" % (
                fault, sorted(got[0]), sorted(got[1]),
                "\n".join("  %s %s: %s" % (c["verdict"], c["name"], c["detail"])
                          for c in report["checks"])))
    assert not failures, "\n".join(failures)


def lost(folder):
    """A machine that goes away in the middle of the probe: all three reports are written, each
    naming the loss, and the probe exits 1."""
    junit = os.path.join(folder, "lost.xml")
    html = os.path.join(folder, "lost.html")
    sim = Simulator(folder, "ideal", seconds=2)
    try:
        run = kt1ctl("--serial", sim.port, "probe", "--json", "--polls", "2000", "--junit", junit,
                     "--html", html)
    finally:
        sim.stop()
    assert run.returncode == 1 and "link" in run.stderr, (run.returncode, run.stderr)
    report = json.loads(run.stdout)
    assert report["summary"].startswith("the link was lost during the probe"), report["summary"]
    lost_checks = [c for c in report["checks"] if c["verdict"] == "error" and
                   c["detail"].startswith("not run: ")]
    assert lost_checks and not report["passed"], report["checks"]
    assert report["checks"][-1]["name"] == "the link held to the end", report["checks"][-1]
    assert junit_agrees(junit, report), open(junit).read()
    for path in (junit, html):
        with open(path) as f:
            assert "the link was lost during the probe" in f.read(), path


def verdicts(folder):
    failures = []
    for machine, options, expected_failures, play_frames in VERDICTS:
        junit = os.path.join(folder, machine + ".xml")
        run, report, failed = probe(folder, machine, options, junit)
        # A host busy with other work delays some reads by milliseconds: a machine that is not
        # slow gets two more tries before its late replies count.
        for _ in range(2):
            if failed - expected_failures != {LATE}:
                break
            run, report, failed = probe(folder, machine, options, junit)
        if failed != expected_failures:
            failures.append("%s: failed %s, expected %s\n%s" % (
                machine, sorted(failed), sorted(expected_failures),
                "\n".join("  %s: %s" % (c["name"], c["detail"]) for c in report["checks"])))
        if play_frames:
            play = next(c["detail"] for c in report["checks"] if c["name"] == "play (20 01)")
            m = re.search(r"within (\d+) frames?$", play)
            if not m or int(m.group(1)) not in play_frames:
                failures.append("%s: play: %s, expected within %d to %d frames" % (
                    machine, play, play_frames[0], play_frames[-1]))
        if run.returncode != (1 if expected_failures else 0):
            failures.append("%s: exit %d: %s" % (machine, run.returncode, run.stderr))
        if not junit_agrees(junit, report):
            failures.append("%s: the JUnit file does not hold one case per check" % machine)
    assert not failures, "\n".join(failures)


def script(folder):
    path = os.path.join(folder, "drive.txt")
    with open(path, "w") as f:
        f.write(SCRIPT)
    sim = Simulator(folder, "ideal")
    try:
        run = kt1ctl("--serial", sim.port, "--json", "--script", path)
    finally:
        sim.stop()
    assert run.returncode == 0, run.stderr + run.stdout
    answers = [json.loads(line) for line in run.stdout.splitlines()]
    assert [a["command"] for a in answers] == [
        "standby off", "cue 01:00:10:00", "wait status cued", "play",
        "wait timecode >= 01:00:11:00", "stop"], run.stdout
    assert all(a["ok"] for a in answers), run.stdout
    assert answers[4]["reply"].startswith("74 04 ") and answers[4]["reply"] >= "74 04 00 11 00 01", run.stdout

    # The server knows no standby: the script stops at that line, naming it.
    sim = Simulator(folder, "server")
    try:
        run = kt1ctl("--serial", sim.port, "--script", path)
    finally:
        sim.stop()
    assert run.returncode == 1, run.stderr + run.stdout
    assert run.stderr == "kt1ctl: line 2 (standby off): Nak 01, expected Ack\n", run.stderr
    assert "cue" not in run.stdout, run.stdout

    # Ctrl+C, TERM or HUP (a dropped SSH session) while the tape moves: a stop goes out before
    # kt1ctl ends; not with --no-stop-on-exit.
    for sig, options, stops in ((signal.SIGINT, [], True), (signal.SIGTERM, [], True),
                                (signal.SIGHUP, [], True),
                                (signal.SIGINT, ["--no-stop-on-exit"], False)):
        sim = Simulator(folder, "ideal")
        try:
            ctl = subprocess.Popen([KT1CTL, "--serial", sim.port, *options, "play", "wait",
                                    "timecode", ">=", "01:30:00:00"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            first = ctl.stdout.readline()
            ctl.send_signal(sig)
            out, err = ctl.communicate(timeout=10)
        finally:
            sim.stop()
        assert first.startswith("play ") and ctl.returncode == 1, (sig, first, err)
        assert re.fullmatch(r"kt1ctl: interrupted (at|before) command 2 "
                            r"\(wait timecode >= 01:30:00:00\)\n", err), (sig, err)
        assert out.startswith("stop ") == stops and ("Ack" in out) == stops, (sig, out)

    # A script that does not read is refused before anything is sent.
    with open(path, "w") as f:
        f.write("play\nexpect maybe\n")
    run = kt1ctl("--serial", "/dev/null", "--script", path)
    assert run.returncode == 2 and run.stderr.startswith("kt1ctl: %s line 2: " % path), run.stderr


# Commands that do not read are refused before any link is opened (the device does not exist).
BAD_COMMANDS = [
    (["jog", "300"], "jog takes a speed from -255 to 255, not '300'"),
    (["cue", "01:00:61:00"], "cue: "),
    (["raw", "21", "11"], "raw needs CMD-1, CMD-2 and the data CMD-1 promises"),
    (["wait", "timecode", ">", "01:00:00:00"], "wait timecode takes >= TC, not '>'"),
    (["wait", "status", "9.9"], "wait status: no status bit '9.9'"),
    (["standby"], "'standby' needs on or off"),
    (["rewind"], "unknown command 'rewind'"),
    (["timecode", "ltc", "vitc", "smpte"], "unknown command 'smpte'"),
    (["expect", "ack"], "expect is a script line"),
    # Only the options kt1ctl has; a lone -- ends them.
    (["--from", "127.0.0.1", "type"], "unknown option '--from' (see --help)"),
    (["--udp", "4000", "type"], "unknown option '--udp' (see --help)"),
    (["--tap", "a,b", "type"], "unknown option '--tap' (see --help)"),
    (["--", "--json"], "unknown command '--json'"),
    # A terminal is not driven by what a command line or script holds.
    (["\x1b[2J\x1b]0;owned\x07play"], "unknown command '\\x1B[2J\\x1B]0;owned\\x07play'"),
]


def refused(folder):
    for words, message in BAD_COMMANDS:
        run = kt1ctl("--serial", "/nonexistent/kt1ctl-test", *words)
        assert run.returncode == 2 and run.stderr.startswith("kt1ctl: " + message), (words, run.stderr)
        assert run.stderr.count("\n") == 1, run.stderr
    run = kt1ctl("play")
    assert run.returncode == 2 and "no link" in run.stderr, run.stderr
    run = kt1ctl("--serial", "/nonexistent/kt1ctl-test", "play")
    assert run.returncode == 2 and "/nonexistent/kt1ctl-test" in run.stderr, run.stderr
    run = kt1ctl("--tcp", "127.0.0.1:9", "--serial", "/nonexistent/kt1ctl-test", "play")
    assert run.stderr == "kt1ctl: only one of --tcp and --serial may be given\n", run.stderr
    usage = kt1ctl("--help").stdout
    assert "--udp" not in usage and "--tap" not in usage and "--from" not in usage, usage
    path = os.path.join(folder, "escape.txt")
    with open(path, "w") as f:
        f.write("play\n\x1b[31mstop\x1b[0m\n")
    run = kt1ctl("--serial", "/dev/null", "--script", path)
    assert run.returncode == 2 and "\x1b" not in run.stderr and "\\x1B[31mstop" in run.stderr, \
        run.stderr


def still(folder):
    record = os.path.join(folder, "probe.bin")
    sim = Simulator(folder, "ideal", record=record)
    try:
        run = kt1ctl("--serial", sim.port, "probe", "--polls", "3")
    finally:
        sim.stop()
    assert run.returncode in (0, 1) and "FAIL" not in run.stdout.replace(
        "FAIL " + LATE, ""), run.stderr + run.stdout
    frames = subprocess.run([KT1DUMP, "--json", record], capture_output=True, text=True,
                            timeout=30).stdout.splitlines()
    commands = [json.loads(f)["frame"] for f in frames if '"frame": "C: ' in f]
    assert len(commands) > 20, frames
    # Commands of groups 2 and 4 move the tape or preset it.
    moving = [c for c in commands if c[3] in "24"]
    assert not moving, moving


def link_commands(record):
    """The commands that crossed the recorded link, as their bytes ("20 01 21")."""
    frames = subprocess.run([KT1DUMP, "--json", record], capture_output=True, text=True,
                            timeout=30).stdout.splitlines()
    return [json.loads(f)["frame"][3:].strip() for f in frames if '"frame": "C: ' in f]


STOP = "20 00 20"

# Ways a run ends early, and whether kt1ctl must stop the tape on the way out: only when one
# of its own commands set it moving and no Stop was acknowledged since; never anything else.
WAYS_OUT = [
    ("a failed command after play", "play\nraw 20 0C\n", [], True),
    ("a failed expect after play", "play\nstatus\nexpect 74 04\n", [], True),
    ("a failed wait after a cue", "cue 01:00:10:00\nwait status 9.7\n", ["--wait-limit", "1"],
     True),
    ("a failed command before any motion", "status\nraw 20 0C\n", [], False),
    ("a failed command after an acknowledged stop", "play\nstop\nraw 20 0C\n", [], False),
    ("a failed command without the stop", "play\nraw 20 0C\n", ["--no-stop-on-exit"], False),
    ("a run that does all it is asked", "play\nstatus\n", [], False),
]


def ways_out(folder):
    failures = []
    path = os.path.join(folder, "way.txt")
    for name, script_text, options, stops in WAYS_OUT:
        with open(path, "w") as f:
            f.write(script_text)
        record = os.path.join(folder, "way.bin")
        sim = Simulator(folder, "ideal", record=record)
        try:
            run = kt1ctl("--serial", sim.port, *options, "--script", path)
        finally:
            sim.stop()
        # Requests leave the tape as it is: a wait's polls, the frame-rate question before a cue.
        requests = {"61 20 0F 90", "61 0C 01 6E", "00 11 11"}
        sent = [c for c in link_commands(record) if c not in requests]
        asked = len([l for l in script_text.splitlines()
                     if not l.startswith(("expect", "wait", "status"))])
        extra = sent[asked:]
        if extra != ([STOP] if stops else []):
            failures.append("%s: after the script's commands the link carried %s" % (name, extra))
        if stops and "the Stop" in run.stderr:
            failures.append("%s: %s" % (name, run.stderr))
        if run.returncode != (0 if name.startswith("a run that") else 1):
            failures.append("%s: exit %d %s" % (name, run.returncode, run.stderr))
    assert not failures, "\n".join(failures)


def outputs(folder):
    # Output that cannot be written ends the run with the system's reason, exit 1, and the
    # tape stopped (the Stop's own line is not written either).
    record = os.path.join(folder, "full.bin")
    sim = Simulator(folder, "ideal", record=record)
    try:
        with open("/dev/full", "w") as full:
            run = subprocess.run([KT1CTL, "--serial", sim.port, "play", "status"], stdout=full,
                                 stderr=subprocess.PIPE, text=True, timeout=30)
    finally:
        sim.stop()
    assert run.returncode == 1 and run.stderr.startswith(
        "kt1ctl: cannot write the output: No space left on device"), run.stderr
    assert link_commands(record) == ["20 01 21", STOP], link_commands(record)

    # Reports: a FIFO that nobody reads is refused at once, a full disk named; exit 1, not 2.
    fifo = os.path.join(folder, "report.fifo")
    os.mkfifo(fifo)
    for target, reason in ((fifo, "a FIFO that nobody reads"), ("/dev/full", "No space left")):
        sim = Simulator(folder, "ideal")
        try:
            run = kt1ctl("--serial", sim.port, "probe", "--polls", "1", "--junit", target)
        finally:
            sim.stop()
        assert run.returncode == 1 and run.stderr.startswith(
            "kt1ctl: cannot write %s: %s" % (target, reason)), (target, run.stderr)

    # A typed timecode the machine's frame rate lacks is refused before anything is sent.
    for fps, label, reason in (("25", "01:00:00:25", "no frame 25 at 25 fps"),
                               ("29.97", "01:01:00:00", "no such label at 29.97 drop-frame")):
        record = os.path.join(folder, "label.bin")
        sim = Simulator(folder, "ideal", record=record, extra=["--fps", fps])
        try:
            run = kt1ctl("--serial", sim.port, "cue", label, "play")
        finally:
            sim.stop()
        assert run.returncode == 2 and reason in run.stderr, run.stderr
        moving = [c for c in link_commands(record) if c[0] in "24"]
        assert not moving, moving


class ScriptedMachine:
    """A machine written here in plain Python on a pseudo-terminal, not kt1sim: it answers
    every command after `delay_ms`, and pauses `gap_ms` after the second byte of each reply.
    A pseudo-terminal hands each write over whole, so nothing paces the bytes."""

    def __init__(self, delay_ms, gap_ms):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.port = os.ttyname(slave)
        self.slave = slave
        self.delay, self.gap = delay_ms / 1000, gap_ms / 1000
        self.done = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @staticmethod
    def frame(*data):
        return bytes(data) + bytes([sum(data) & 0xFF])

    def answer(self, command):
        if command[:2] == b"\x00\x11":
            return self.frame(0x12, 0x11, 0x21, 0x25)
        if command[:2] == b"\x61\x0c":
            return self.frame(0x74, 0x04, 0x10, 0x20, 0x30, 0x01)
        if command[:2] == b"\x61\x20":
            n = command[2] & 0x0F
            return self.frame(0x70 | n, 0x20, *([0] * n))
        return self.frame(0x10, 0x01)

    def serve(self):
        pending = b""
        while not self.done:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                pending += os.read(self.master, 256)
            except OSError:
                return
            while pending and len(pending) >= (pending[0] & 0x0F) + 3:
                n = (pending[0] & 0x0F) + 3
                command, pending = pending[:n], pending[n:]
                reply = self.answer(command)
                time.sleep(self.delay)
                if self.gap:
                    os.write(self.master, reply[:2])
                    time.sleep(self.gap)
                    reply = reply[2:]
                os.write(self.master, reply)

    def stop(self):
        self.done = True
        self.thread.join(timeout=5)
        os.close(self.master)
        os.close(self.slave)


def paths(folder):
    # Beside a controller polling the link, kt1ctl through the interface takes the reply that
    # follows its own command, not the controller's: 20 runs of 20 commands.
    log = os.path.join(folder, "polled.log")
    with open(log, "w") as out:
        sim = subprocess.Popen([KT1SIM, "--tcp", "127.0.0.1:0", "--position-rate", "200",
                                "--status-rate", "100", "--seconds", "90"],
                               stdout=out, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 10
        port = None
        while port is None and time.monotonic() < deadline:
            m = re.search(r"listening on TCP 127\.0\.0\.1:(\d+)", open(log).read())
            port = m and m.group(1)
            time.sleep(0.05)
        assert port, open(log).read()
        words = ["type", "status", "timecode", "ltc", "vitc", "timer1"] * 4 + ["type", "status"]
        expected = ["12 11", "7F 20", "74 04", "74 06", "74 00"] * 4 + ["12 11", "7F 20"]
        for n in range(20):
            run = kt1ctl("--tcp", "127.0.0.1:" + port, "--json", *words)
            answers = [json.loads(line) for line in run.stdout.splitlines()]
            assert run.returncode == 0 and [a["reply"][:5] for a in answers] == expected, \
                (n, run.stderr, run.stdout)
            # Through the interface the reply time has no bound, and says so.
            assert all(a["uncertainty_ms"] is None for a in answers), run.stdout
    finally:
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)

    # An unpaced line times a reply by when it was read, never as 0.0 ms, and tells the pause
    # inside a reply; the probe's 9 ms check judges it on the same figures.
    # The figures are the machine's only while neither it nor kt1ctl waits for a processor: on
    # a loaded machine both run ahead of ordinary work where the system allows it (inherited by
    # the machine's thread and by kt1ctl).
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(5))
    except (AttributeError, OSError):
        pass
    for delay, gap, late in ((10, 0, True), (2, 6, False)):
        machine = ScriptedMachine(delay, gap)
        try:
            run = kt1ctl("--serial", machine.port, "type", "status", "timecode")
        finally:
            machine.stop()
        assert run.returncode == 0, run.stderr
        for line in run.stdout.splitlines():
            m = re.search(r"\] (\d+\.\d) ms as read \(the line is not paced\)(, byte gap "
                          r"(\d+\.\d) ms)?$", line)
            assert m, line
            assert (float(m.group(1)) > 9.0) == late, line
            assert (m.group(2) is not None) == (gap > 0), line
            if gap:
                assert 5.0 < float(m.group(3)) < 9.0, line
        machine = ScriptedMachine(delay, gap)
        try:
            run = kt1ctl("--serial", machine.port, "probe", "--json", "--polls", "10")
        finally:
            machine.stop()
        checks = {c["name"]: c for c in json.loads(run.stdout)["checks"]}
        within = next(c for name, c in checks.items() if name.startswith("replies within 9 ms"))
        assert within["passed"] != late, within


def main():
    with tempfile.TemporaryDirectory() as folder:
        {"verdicts": verdicts, "faults": faults, "plain": plain, "lost": lost, "script": script,
         "still": still, "refused": refused, "ways_out": ways_out, "outputs": outputs,
         "paths": paths}[sys.argv[4]](folder)


if __name__ == "__main__":
    main()
