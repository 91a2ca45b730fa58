#!/usr/bin/env python3
"""kt1 opens no network socket unless the user chose a network link, on a machine that has a
non-loopback address: a private network namespace with loopback and a second interface at
10.9.9.1/24. Each run waits until kt1 is at work on its link (the port set up, the connection
tried, the capture open, the socket bound), then lists kt1's sockets with `ss`.

usage: kt1_sockets_test.py KT1 CAPTURE
Exits 77 (skipped) where a network namespace or its interface cannot be made.
"""

import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

KT1, CAPTURE = sys.argv[1:3]
ADDRESS = "10.9.9.1"
PEER = "10.9.9.2"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(77)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_until(condition, what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    fail("kt1 never got to " + what)


def sockets(pid, kind):
    """kt1's sockets of one kind (-u UDP, -t TCP): (state, local address) pairs."""
    out = subprocess.run(["ss", "-H", "-n", "-a", "-p", kind], capture_output=True, text=True,
                         timeout=10, check=True).stdout
    found = []
    for line in out.splitlines():
        if f"pid={pid}," in line:
            fields = line.split()
            found.append((fields[0], fields[3]))
    return found


def parity_marked(fd):
    """kt1 has set the terminal up as its serial line (it asks for parity marks)."""
    return termios.tcgetattr(fd)[0] & termios.PARMRK != 0


def holds(pid, path):
    real = os.path.realpath(path)
    try:
        return any(os.path.realpath(f"/proc/{pid}/fd/{fd}") == real
                   for fd in os.listdir(f"/proc/{pid}/fd"))
    except FileNotFoundError:
        return False


def run_case(name, args, ready, expect_udp, home):
    kt1 = subprocess.Popen([KT1, "--home", home, "--quit-after", "60"] + args,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        wait_until(lambda: kt1.poll() is None and ready(kt1.pid), name)
        udp = [local for _, local in sockets(kt1.pid, "-u")]
        listening = [local for state, local in sockets(kt1.pid, "-t") if state == "LISTEN"]
    finally:
        kt1.send_signal(signal.SIGTERM)
        try:
            kt1.wait(timeout=20)
        except subprocess.TimeoutExpired:
            kt1.kill()
            kt1.wait()
    if listening:
        fail(f"{name}: kt1 listens for TCP on {listening}")
    if udp != expect_udp:
        fail(f"{name}: kt1's UDP sockets are {udp}, not {expect_udp}")
    print(f"ok  {name}: UDP {udp or 'none'}")


def inside():
    home = tempfile.mkdtemp(prefix="kt1-sockets-")
    try:
        fds = [pty.openpty() for _ in range(2)]
        names = [os.ttyname(slave) for _, slave in fds]
        slaves = [slave for _, slave in fds]
        tcp_tried = lambda pid: bool(sockets(pid, "-t"))
        bound = lambda pid: bool(sockets(pid, "-u"))
        cases = [
            ("serial", [names[0]], lambda pid: parity_marked(slaves[0]), []),
            ("tap", ["--tap", ",".join(names)],
             lambda pid: all(parity_marked(s) for s in slaves), []),
            ("tcp to another host", ["--tcp", f"{PEER}:5000"], tcp_tried, []),
            ("replay", ["--replay", CAPTURE, "--speed", "0.01"],
             lambda pid: holds(pid, CAPTURE), []),
            ("udp on loopback", ["--udp", "127.0.0.1:5001"], bound, ["127.0.0.1:5001"]),
            ("udp to another host", ["--udp", f"{PEER}:5002"], bound, [f"{ADDRESS}:5002"]),
        ]
        for name, args, ready, expect in cases:
            # Each run leaves a fresh terminal: the next serial run's set-up is seen anew.
            for slave in slaves:
                attributes = termios.tcgetattr(slave)
                attributes[0] &= ~termios.PARMRK
                termios.tcsetattr(slave, termios.TCSANOW, attributes)
            run_case(name, args, ready, expect, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def make_network():
    """Loopback and one more interface with a non-loopback address, in this namespace."""
    steps = [["ip", "link", "set", "lo", "up"]]
    if subprocess.run(["ip", "link", "add", "kt1net0", "type", "dummy"],
                      capture_output=True).returncode != 0:
        steps.append(["ip", "tuntap", "add", "dev", "kt1net0", "mode", "tap"])
    steps += [["ip", "addr", "add", f"{ADDRESS}/24", "dev", "kt1net0"],
              ["ip", "link", "set", "kt1net0", "up"]]
    for step in steps:
        r = subprocess.run(step, capture_output=True, text=True)
        if r.returncode != 0:
            skip(f"cannot make the test network ({' '.join(step)}: {r.stderr.strip()})")


def main():
    if len(sys.argv) > 3 and sys.argv[3] == "--inside":
        make_network()
        inside()
        return
    for tool in ("unshare", "ip", "ss"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip("no private network namespace can be made here (unshare -n: "
             f"{probe.stderr.strip() or probe.returncode}); it needs root or user namespaces")
    r = subprocess.run(["unshare", "-n", sys.executable, __file__, KT1, CAPTURE, "--inside"])
    sys.exit(r.returncode)


if __name__ == "__main__":
    main()
